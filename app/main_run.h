#pragma once
// The frame of every run: clear the screen, arm the trap, read the paths and
// the identity, scan the match list, end.

#include "app/run_state.h"

namespace skeldarn {

// The whole run, from clearing the screen to the exit. Never returns.
[[noreturn]] void runProgram(RunState& run);

// Fills the screen with blanks in the normal colours, cursor top-left.
void clearScreen(RunState& run);

}  // namespace skeldarn
