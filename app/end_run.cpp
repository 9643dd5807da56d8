#include "app/end_run.h"

#include <exception>
#include <new>

#include "fileio/run_failure.h"

namespace skeldarn {

void endRun(RunState& run) {
  try {
    run.channels.closeAllChannels();
  } catch (const RunFailure&) {
    // A failure while closing is neither recorded nor trapped.
  } catch (const std::bad_alloc&) {
  }
  run.os.exitProcess(exitStatusOf(run.outcome, run.exitStatusOnRequest));
  std::terminate();  // an exit that came back is a broken platform
}

}  // namespace skeldarn
