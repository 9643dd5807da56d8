#pragma once
// The one end of every run: after the scan, after the error log and after
// the fatal report alike.

#include "app/run_state.h"

namespace skeldarn {

// Closes every channel still open, ignoring failures, puts what the run
// wrote on stable storage, and exits: with 0, or with the run's outcome when
// that was asked for (saying then an error it recorded).
[[noreturn]] void endRun(RunState& run);

}  // namespace skeldarn
