#include <exception>
#include <new>

#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_state.h"
#include "fileio/field_reader.h"

namespace skeldarn {

namespace {

void openInput(RunState& run, std::int32_t at, std::int16_t number, const StringValue& name) {
  markErrorPlace(at);
  run.channels.openChannel(number, name, OpenMode::Input, channel::kRecordLength);
}

// A fixed name is made at the place of its open, so a failure to make it is
// reported there.
void openInput(RunState& run, std::int32_t at, std::int16_t number, std::string_view fixedName) {
  markErrorPlace(at);
  openInput(run, at, number, StringValue(fixedName));
}

void readFieldInto(RunState& run, std::int32_t at, std::int16_t number, StringValue& variable) {
  markErrorPlace(at);
  assignString(variable, readField(run.channels, number));
}

void close(RunState& run, std::int32_t at, std::int16_t number) {
  markErrorPlace(at);
  run.channels.closeChannel(number);
}

void mainSteps(RunState& run) {
  openInput(run, place::kOpenConfig, channel::kConfig, "SKELDARN.CFG");
  readFieldInto(run, place::kReadSourcePath, channel::kConfig, run.sourcePath);
  readFieldInto(run, place::kReadTargetListPath, channel::kConfig, run.targetListPath);
  readFieldInto(run, place::kReadActivityLogPath, channel::kConfig, run.activityLogPath);
  close(run, place::kCloseConfig, channel::kConfig);

  openInput(run, place::kOpenSource, channel::kSource, run.sourcePath);
  readFieldInto(run, place::kReadSourceFirstField, channel::kSource, run.sourceFirstField);
  readFieldInto(run, place::kReadIdentity, channel::kSource, run.identity);
  close(run, place::kCloseSource, channel::kSource);

  openInput(run, place::kOpenMatchList, channel::kMatchList, "SKELDARN.DAT");
  for (;;) {
    markErrorPlace(place::kTestMatchListEnd);
    if (run.channels.isAtEnd(channel::kMatchList) != 0) break;
    markErrorPlace(place::kReadMatchLine);
    assignString(run.matchLine, readLine(run.channels, channel::kMatchList));
    // Equal means the same length and the same bytes.
    if (run.matchLine == run.identity) addIdentity(run);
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
  run.os.exitProcess(0);
  std::terminate();  // an exit that came back is a broken platform
}

void runProgram(RunState& run) {
  clearScreen(run);
  armErrorTrap(run);
  try {
    mainSteps(run);
  } catch (const RunFailure& failure) {
    takeRaisedError(run, failure);
  } catch (const std::bad_alloc&) {
    takeRaisedError(run, RunFailure(err::kOutOfMemory, currentErrorPlace()));
  }
  endRun(run);
}

}  // namespace skeldarn
