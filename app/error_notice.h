#pragma once
// The one line a run asked for its exit status (--exit-status) says on
// standard error once it has recorded an error: the record as written, what
// its number means, and the file and the step it failed at, so the mail of
// a scheduler tells this run's failure without a look at SKELDARN.ERR:
//
//   skeldarn: recorded in SKELDARN.ERR: Error  53  on line  0 : file not
//   found: the source file "SOURCE.TXT" named in SKELDARN.CFG
//
// (one line). Names stand as --check shows values, so no byte of a name
// reaches a terminal as a control.

#include <string>

#include "app/run_state.h"

namespace skeldarn {

// The file and the step of the run's recorded error, in words; empty when
// the place names none.
std::string failedStepWords(const RunState& run);

// Says the line, when the run has somewhere to say it. Short of memory, it
// says the record and its meaning alone.
void sayRecordedError(RunState& run) noexcept;

}  // namespace skeldarn
