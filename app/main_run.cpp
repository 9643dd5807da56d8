#include "app/main_run.h"

#include "app/addition.h"
#include "app/end_run.h"
#include "app/error_trap.h"
#include "app/input_sequence.h"
#include "fileio/memory_reserve.h"

namespace skeldarn {

namespace {

// The run's observer of its reading: every equal line is one addition,
// made before the next line is read.
struct MakesAdditions {
  RunState& run;
  static NoLineSight lineSight() { return {}; }
  void begin(const InputStep&) {}
  void done(const InputStep&) {}
  void equalLine() { addIdentity(run); }
};

void mainSteps(RunState& run) {
  MakesAdditions additions{run};
  readInputs(run, additions);
  // The match list stays open: endRun closes it.
}

}  // namespace

void clearScreen(RunState& run) { run.os.clearScreen(); }

void runProgram(RunState& run) {
  clearScreen(run);
  // The memory to raise and record a failure with comes first: a run that
  // cannot have it writes nothing and gives the fatal report.
  if (!holdFailureReserve()) takeRaisedError(run, RunFailure(err::kOutOfMemory, 0));
  armErrorTrap(run);
  runUnderTrap(run, mainSteps);
  endRun(run);
}

}  // namespace skeldarn
