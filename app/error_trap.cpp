#include "app/error_trap.h"

#include <new>

#include "app/channel_plan.h"
#include "app/end_run.h"
#include "app/error_meaning.h"
#include "app/error_places.h"
#include "app/fixed_names.h"
#include "app/run_steps.h"
#include "fileio/number_text.h"

namespace skeldarn {

namespace {

void errorLogSteps(RunState& run) {
  openStep(run, place::kOpenErrorLog, channel::kErrorLog, fixedName::kErrorLog, OpenMode::Append);
  printTextStep(run, place::kPrintErrorWord, channel::kErrorLog, recordText::kErrorWord);
  printNumberStep(run, place::kPrintErrorNumber, channel::kErrorLog, run.runError.errorNumber);
  printTextStep(run, place::kPrintOnLineText, channel::kErrorLog, recordText::kOnLineText);
  printNumberStep(run, place::kPrintErrorLine, channel::kErrorLog, recordText::kLineNumber);
  endLineStep(run, place::kEndErrorRecord, channel::kErrorLog);
  closeStep(run, place::kCloseErrorLog, channel::kErrorLog);
}

}  // namespace

void armErrorTrap(RunState& run) {
  run.trap = TrapState::Armed;
  run.runError.errorNumber = 0;
}

void runUnderTrap(RunState& run, void (*step)(RunState&)) {
  try {
    step(run);
  } catch (const RunFailure& failure) {
    takeRaisedError(run, failure);
  } catch (const std::bad_alloc&) {
    takeRaisedError(run, RunFailure(err::kOutOfMemory, currentErrorPlace()));
  }
}

void takeRaisedError(RunState& run, const RunFailure& failure) {
  run.runError.errorNumber = failure.errorNumber();
  run.runError.errorPlace = failure.errorPlace();
  // From 241 on a failure is internal and never trapped.
  if (run.runError.errorNumber >= err::kInternalFailure) showFatalReport(run);
  TrapState before = run.trap;
  if (before != TrapState::Unarmed) run.trap = TrapState::Active;
  if (before != TrapState::Armed) showFatalReport(run);
  writeErrorLog(run);
}

void writeErrorLog(RunState& run) {
  runUnderTrap(run, errorLogSteps);
  run.outcome = RunOutcome::ErrorRecorded;
  endRun(run);
}

void showFatalReport(RunState& run) {
  // Built in a fixed area: the report must not need memory.
  run.outcome = RunOutcome::FatalReport;
  char report[192];
  std::size_t length = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) {
      if (length < sizeof report) report[length++] = c;
    }
  };
  // With no screen (under cron, say) the report reaches standard error: one
  // whole line that names the program and says what failed.
  const bool onScreen = run.os.hasScreen();
  if (!onScreen) put("skeldarn: ");
  put("Error");
  put(fatalNumberText(run.runError.errorNumber).view());
  if (run.runError.errorPlace != 0) {
    put(" at pgm-ctr:");
    put(fatalNumberText(run.runError.errorPlace).view());
  }
  if (!onScreen) {
    put(": ");
    put(errorMeaning(run.runError.errorNumber));
    if (run.runError.errorPlace >= place::kOpenErrorLog && run.runError.errorPlace <= place::kCloseErrorLog) {
      put(" writing ");
      put(fixedName::kErrorLog);
    }
    put("\n");
  } else {
    run.os.screenLineBreak();
  }
  run.os.writeScreen(std::string_view(report, length));
  // The line ends, so what the terminal shows next (the shell's prompt)
  // stands on a line of its own.
  if (onScreen) run.os.screenLineBreak();
  endRun(run);
}

}  // namespace skeldarn
