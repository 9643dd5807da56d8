#include <exception>
#include <new>

#include "app/error_places.h"
#include "app/run_state.h"
#include "fileio/field_reader.h"

namespace skeldarn {

namespace {

constexpr std::int16_t kConfigChannel = 1;
constexpr std::int16_t kSourceChannel = 2;
constexpr std::int16_t kMatchListChannel = 3;
constexpr std::int16_t kRecordLength = 128;

void openInput(RunState& run, std::int32_t at, std::int16_t channel, const StringValue& name) {
  markErrorPlace(at);
  run.channels.openChannel(channel, name, OpenMode::Input, kRecordLength);
}

void readFieldInto(RunState& run, std::int32_t at, std::int16_t channel, StringValue& variable) {
  markErrorPlace(at);
  assignString(variable, readField(run.channels, channel));
}

void close(RunState& run, std::int32_t at, std::int16_t channel) {
  markErrorPlace(at);
  run.channels.closeChannel(channel);
}

void mainSteps(RunState& run) {
  openInput(run, place::kOpenConfig, kConfigChannel, StringValue("SKELDARN.CFG"));
  readFieldInto(run, place::kReadSourcePath, kConfigChannel, run.sourcePath);
  readFieldInto(run, place::kReadTargetListPath, kConfigChannel, run.targetListPath);
  readFieldInto(run, place::kReadActivityLogPath, kConfigChannel, run.activityLogPath);
  close(run, place::kCloseConfig, kConfigChannel);

  openInput(run, place::kOpenSource, kSourceChannel, run.sourcePath);
  readFieldInto(run, place::kReadSourceFirstField, kSourceChannel, run.sourceFirstField);
  readFieldInto(run, place::kReadIdentity, kSourceChannel, run.identity);
  close(run, place::kCloseSource, kSourceChannel);

  openInput(run, place::kOpenMatchList, kMatchListChannel, StringValue("SKELDARN.DAT"));
  for (;;) {
    markErrorPlace(place::kTestMatchListEnd);
    if (run.channels.isAtEnd(kMatchListChannel) != 0) break;
    markErrorPlace(place::kReadMatchLine);
    assignString(run.matchLine, readLine(run.channels, kMatchListChannel));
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
