#pragma once
// skeldarn --check: what a run in this folder would do, found without doing
// it. It reads the files with the run's own reading sequence, as an
// observer that counts the additions instead of making them, opens every
// file for reading only, and writes nothing: no record, no error log, no
// file created, no screen cleared.

#include <string>

#include "platform/os_interface.h"

namespace skeldarn {

// The statuses are a run's under --exit-status, for what the check forecasts,
// and one of their own for a check that could not be made.
namespace check {
inline constexpr int kRunWouldSucceed = 0;
inline constexpr int kRunWouldRecordAnError = 1;
inline constexpr int kRunWouldShowFatalReport = 2;
inline constexpr int kCheckNotMade = 3;
}  // namespace check

struct CheckOutcome {
  std::string report;  // for standard output
  int status = check::kCheckNotMade;
};

CheckOutcome checkRun(OsInterface& os);

}  // namespace skeldarn
