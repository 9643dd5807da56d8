#include <new>

#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_state.h"
#include "fileio/line_writer.h"
#include "fileio/number_text.h"

namespace skeldarn {

void armErrorTrap(RunState& run) {
  run.errorTrap.handler = ErrorTrap::Handler::WriteErrorLog;
  run.runError.errorNumber = 0;
}

void takeRaisedError(RunState& run, const RunFailure& failure) {
  run.runError.errorNumber = failure.errorNumber();
  run.runError.errorPlace = failure.errorPlace();
  run.runError.errorLine = 0;
  // From 241 on a failure is internal and never trapped.
  if (run.runError.errorNumber >= err::kInternalFailure) showFatalReport(run);
  bool wasActive = run.errorTrap.trapActive;
  run.errorTrap.trapActive = true;
  if (wasActive) showFatalReport(run);
  if (run.errorTrap.handler == ErrorTrap::Handler::None) showFatalReport(run);
  writeErrorLog(run);
}

void writeErrorLog(RunState& run) {
  ChannelTable& channels = run.channels;
  try {
    markErrorPlace(place::kOpenErrorLog);
    channels.openChannel(channel::kErrorLog, StringValue("SKELDARN.ERR"), OpenMode::Append, channel::kRecordLength);
    markErrorPlace(place::kPrintErrorWord);
    printText(channels, channel::kErrorLog, StringValue("Error "));
    markErrorPlace(place::kPrintErrorNumber);
    printNumber(channels, channel::kErrorLog, run.runError.errorNumber);
    markErrorPlace(place::kPrintOnLineText);
    printText(channels, channel::kErrorLog, StringValue(" on line "));
    markErrorPlace(place::kPrintErrorLine);
    printNumber(channels, channel::kErrorLog, run.runError.errorLine);
    markErrorPlace(place::kEndErrorRecord);
    endPrintLine(channels, channel::kErrorLog);
    markErrorPlace(place::kCloseErrorLog);
    channels.closeChannel(channel::kErrorLog);
  } catch (const RunFailure& failure) {
    takeRaisedError(run, failure);
  } catch (const std::bad_alloc&) {
    takeRaisedError(run, RunFailure(err::kOutOfMemory, currentErrorPlace()));
  }
  endRun(run);
}

void showFatalReport(RunState& run) {
  // Built in a fixed area: the report must not need memory.
  char report[64];
  std::size_t length = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) report[length++] = c;
  };
  put("Error");
  put(fatalNumberText(run.runError.errorNumber).view());
  if (run.runError.errorPlace != 0) {
    put(" at pgm-ctr:");
    put(fatalNumberText(run.runError.errorPlace).view());
  }
  run.os.screenLineBreak();
  run.os.writeScreen(std::string_view(report, length));
  endRun(run);
}

}  // namespace skeldarn
