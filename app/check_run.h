#pragma once
// skeldarn --check: what a run in this folder would do, found without doing
// it. It reads the files with the run's own reading sequence, as an
// observer that counts the additions instead of making them, opens every
// file for reading only, and writes nothing: no record, no error log, no
// file created, no screen cleared.

#include <string>

#include "platform/os_interface.h"

namespace skeldarn {

namespace check {
inline constexpr int kRunWouldSucceed = 0;
inline constexpr int kRunWouldRecordAnError = 1;
inline constexpr int kCheckNotMade = 2;
}  // namespace check

struct CheckOutcome {
  std::string report;  // for standard output
  int status = check::kCheckNotMade;
};

CheckOutcome checkRun(OsInterface& os);

}  // namespace skeldarn
