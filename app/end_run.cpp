#include "app/end_run.h"

#include <exception>
#include <new>

#include "app/error_notice.h"
#include "app/error_places.h"
#include "app/error_trap.h"
#include "app/run_steps.h"
#include "fileio/run_failure.h"

namespace skeldarn {

namespace {

void flushWrittenFiles(RunState& run) {
  atPlace(place::kFlushWrittenFiles, [&] { run.channels.flushWrittenFiles(); });
}

}  // namespace

void endRun(RunState& run) {
  try {
    run.channels.closeAllChannels();
  } catch (const RunFailure&) {
    // A failure while closing is neither recorded nor trapped.
  } catch (const std::bad_alloc&) {
  }
  // What the run wrote is on stable storage before it says it is done. A
  // flush that fails is a failure of the run like any other (recorded, or
  // the fatal report once the trap has taken an error), which ends the run
  // here again with only its own record left to flush.
  runUnderTrap(run, flushWrittenFiles);
  // Only now is the record surely there to be told of.
  if (run.exitStatusOnRequest && run.outcome == RunOutcome::ErrorRecorded) sayRecordedError(run);
  run.os.exitProcess(exitStatusOf(run.outcome, run.exitStatusOnRequest));
  std::terminate();  // an exit that came back is a broken platform
}

}  // namespace skeldarn
