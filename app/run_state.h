#pragma once
// Everything one run holds: the operating system it runs on, its channels,
// the values the main run reads, the last error and the error trap.

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/run_outcome.h"
#include "fileio/channel_table.h"
#include "fileio/string_value.h"
#include "platform/os_interface.h"

namespace skeldarn {

struct RunError {
  std::int16_t errorNumber = 0;
  std::int32_t errorPlace = 0;
};

// Unarmed until the run arms it; active once it has taken an error, and
// never armed again: a run records at most its first error.
enum class TrapState { Unarmed, Armed, Active };

struct RunState {
  explicit RunState(OsInterface& system) : os(system), channels(system) {}

  OsInterface& os;
  ChannelTable channels;
  StringValue sourcePath;
  StringValue targetListPath;
  StringValue activityLogPath;
  StringValue sourceFirstField;
  StringValue identity;
  RunError runError;
  TrapState trap = TrapState::Unarmed;
  RunOutcome outcome = RunOutcome::Clean;
  bool exitStatusOnRequest = false;  // --exit-status
  // Where a run asked for its exit status says an error it recorded:
  // standard error. None: nowhere.
  std::function<void(std::string_view)> sayOnStandardError;
};

}  // namespace skeldarn
