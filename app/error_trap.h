#pragma once
// The one error trap: every failure of a run ends here, as one record in
// the error log or, when the trap cannot take it, the fatal report.

#include <cstdint>
#include <string_view>

#include "app/run_state.h"
#include "fileio/run_failure.h"

namespace skeldarn {

// The fixed texts of an error-log record: "Error ", the error number's
// number text, " on line ", the line's.
namespace recordText {
inline constexpr std::string_view kErrorWord = "Error ";
inline constexpr std::string_view kOnLineText = " on line ";
// No line numbers are kept: every record names line 0.
inline constexpr std::int32_t kLineNumber = 0;
}  // namespace recordText

void armErrorTrap(RunState& run);

// Runs a step; a failure it raises (out of memory included, as 7) goes to
// the trap, which ends the run.
void runUnderTrap(RunState& run, void (*step)(RunState&));

// Takes a raised failure as the trap must: the error log, or the fatal
// report when the trap cannot take it. Never returns.
[[noreturn]] void takeRaisedError(RunState& run, const RunFailure& failure);
[[noreturn]] void writeErrorLog(RunState& run);
[[noreturn]] void showFatalReport(RunState& run);

}  // namespace skeldarn
