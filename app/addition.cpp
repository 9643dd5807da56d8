#include "app/error_places.h"
#include "app/run_state.h"
#include "fileio/date_time_text.h"
#include "fileio/line_writer.h"

namespace skeldarn {

namespace {
constexpr std::int16_t kTargetListChannel = 4;
constexpr std::int16_t kActivityLogChannel = 5;
constexpr std::int16_t kRecordLength = 128;
}  // namespace

void addIdentity(RunState& run) {
  ChannelTable& channels = run.channels;

  markErrorPlace(place::kOpenTargetList);
  channels.openChannel(kTargetListChannel, run.targetListPath, OpenMode::Append, kRecordLength);
  markErrorPlace(place::kPrintIdentity);
  printText(channels, kTargetListChannel, run.identity);
  markErrorPlace(place::kEndTargetRecord);
  endPrintLine(channels, kTargetListChannel);
  markErrorPlace(place::kCloseTargetList);
  channels.closeChannel(kTargetListChannel);

  markErrorPlace(place::kOpenActivityLog);
  channels.openChannel(kActivityLogChannel, run.activityLogPath, OpenMode::Append, kRecordLength);
  // The date is taken before the time, both once the log is open.
  markErrorPlace(place::kJoinAddedText);
  StringValue line = concatStrings(run.identity, StringValue(" has been added to VORNE.DAT on "));
  markErrorPlace(place::kTakeDateText);
  StringValue date = dateText(run.os);
  markErrorPlace(place::kJoinDateText);
  line = concatStrings(std::move(line), date);
  markErrorPlace(place::kJoinAtText);
  line = concatStrings(std::move(line), StringValue(" at "));
  markErrorPlace(place::kTakeTimeText);
  StringValue time = timeText(run.os);
  markErrorPlace(place::kJoinTimeText);
  line = concatStrings(std::move(line), time);
  markErrorPlace(place::kPrintActivityLine);
  printText(channels, kActivityLogChannel, line);
  markErrorPlace(place::kEndActivityRecord);
  endPrintLine(channels, kActivityLogChannel);
  markErrorPlace(place::kCloseActivityLog);
  channels.closeChannel(kActivityLogChannel);
}

}  // namespace skeldarn
