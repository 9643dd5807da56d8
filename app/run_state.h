#pragma once
// Everything one run holds: the operating system it runs on, its channels,
// the six values of the main run, and the error trap.

#include <cstdint>

#include "fileio/channel_table.h"
#include "fileio/run_failure.h"
#include "fileio/string_value.h"
#include "platform/os_interface.h"

namespace skeldarn {

struct RunError {
  std::int16_t errorNumber = 0;
  std::int32_t errorLine = 0;  // no line numbers are kept: always 0
  std::int32_t errorPlace = 0;
};

struct ErrorTrap {
  enum class Handler { None, WriteErrorLog } handler = Handler::None;
  bool trapActive = false;
};

struct RunState {
  explicit RunState(OsInterface& system) : os(system), channels(system) {}

  OsInterface& os;
  ChannelTable channels;
  StringValue sourcePath;
  StringValue targetListPath;
  StringValue activityLogPath;
  StringValue sourceFirstField;
  StringValue identity;
  StringValue matchLine;
  RunError runError;
  ErrorTrap errorTrap;
};

// The whole run, from clearing the screen to the exit. Never returns.
[[noreturn]] void runProgram(RunState& run);

// Fills the screen with blanks in the normal colours, cursor top-left.
void clearScreen(RunState& run);
// Closes every channel still open, ignoring failures, and exits with 0.
[[noreturn]] void endRun(RunState& run);

void addIdentity(RunState& run);

void armErrorTrap(RunState& run);
// Takes a raised failure as the trap must: the error log, or the fatal
// report when the trap cannot take it. Never returns.
[[noreturn]] void takeRaisedError(RunState& run, const RunFailure& failure);
[[noreturn]] void writeErrorLog(RunState& run);
[[noreturn]] void showFatalReport(RunState& run);

}  // namespace skeldarn
