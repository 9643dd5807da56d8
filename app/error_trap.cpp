#include <new>

#include "app/error_places.h"
#include "app/run_state.h"
#include "fileio/line_writer.h"
#include "fileio/number_text.h"

namespace skeldarn {

namespace {
constexpr std::int16_t kErrorLogChannel = 7;
constexpr std::int16_t kRecordLength = 128;
// From this number on a failure is internal and never trapped.
constexpr std::int16_t kUntrappedFrom = 241;
}  // namespace

void armErrorTrap(RunState& run) {
  run.errorTrap.handler = ErrorTrap::Handler::WriteErrorLog;
  run.runError.errorNumber = 0;
}

void takeRaisedError(RunState& run, const RunFailure& failure) {
  run.runError.errorNumber = failure.errorNumber();
  run.runError.errorPlace = failure.errorPlace();
  run.runError.errorLine = 0;
  if (run.runError.errorNumber >= kUntrappedFrom) showFatalReport(run);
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
    channels.openChannel(kErrorLogChannel, StringValue("SKELDARN.ERR"), OpenMode::Append, kRecordLength);
    markErrorPlace(place::kPrintErrorWord);
    printText(channels, kErrorLogChannel, StringValue("Error "));
    markErrorPlace(place::kPrintErrorNumber);
    printNumber(channels, kErrorLogChannel, run.runError.errorNumber);
    markErrorPlace(place::kPrintOnLineText);
    printText(channels, kErrorLogChannel, StringValue(" on line "));
    markErrorPlace(place::kPrintErrorLine);
    printNumber(channels, kErrorLogChannel, run.runError.errorLine);
    markErrorPlace(place::kEndErrorRecord);
    endPrintLine(channels, kErrorLogChannel);
    markErrorPlace(place::kCloseErrorLog);
    channels.closeChannel(kErrorLogChannel);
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
