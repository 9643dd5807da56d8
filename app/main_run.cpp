#include "app/main_run.h"

#include <exception>
#include <new>

#include "app/addition.h"
#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/error_trap.h"
#include "app/run_steps.h"
#include "fileio/equal_line_scan.h"

namespace skeldarn {

namespace {

void mainSteps(RunState& run) {
  openStep(run, place::kOpenConfig, channel::kConfig, "SKELDARN.CFG", OpenMode::Input);
  readFieldStep(run, place::kReadSourcePath, channel::kConfig, run.sourcePath);
  readFieldStep(run, place::kReadTargetListPath, channel::kConfig, run.targetListPath);
  readFieldStep(run, place::kReadActivityLogPath, channel::kConfig, run.activityLogPath);
  closeStep(run, place::kCloseConfig, channel::kConfig);

  openStep(run, place::kOpenSource, channel::kSource, run.sourcePath, OpenMode::Input);
  readFieldStep(run, place::kReadSourceFirstField, channel::kSource, run.sourceFirstField);
  readFieldStep(run, place::kReadIdentity, channel::kSource, run.identity);
  closeStep(run, place::kCloseSource, channel::kSource);

  openStep(run, place::kOpenMatchList, channel::kMatchList, "SKELDARN.DAT", OpenMode::Input);
  // Every line of the list, in order, with the same length and the same
  // bytes as the identity is one addition.
  EqualLineScan scan(run.identity);
  while (atPlace(place::kReadMatchLine, [&] { return scan.findNext(run.channels, channel::kMatchList); })) {
    addIdentity(run);
  }
  // The match list stays open: endRun closes it.
}

}  // namespace

void clearScreen(RunState& run) { run.os.clearScreen(); }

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

void runProgram(RunState& run) {
  clearScreen(run);
  armErrorTrap(run);
  runUnderTrap(run, mainSteps);
  endRun(run);
}

}  // namespace skeldarn
