#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_state.h"
#include "fileio/date_time_text.h"
#include "fileio/line_writer.h"

namespace skeldarn {

void addIdentity(RunState& run) {
  ChannelTable& channels = run.channels;

  markErrorPlace(place::kOpenTargetList);
  channels.openChannel(channel::kTargetList, run.targetListPath, OpenMode::Append, channel::kRecordLength);
  markErrorPlace(place::kPrintIdentity);
  printText(channels, channel::kTargetList, run.identity);
  markErrorPlace(place::kEndTargetRecord);
  endPrintLine(channels, channel::kTargetList);
  markErrorPlace(place::kCloseTargetList);
  channels.closeChannel(channel::kTargetList);

  markErrorPlace(place::kOpenActivityLog);
  channels.openChannel(channel::kActivityLog, run.activityLogPath, OpenMode::Append, channel::kRecordLength);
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
  printText(channels, channel::kActivityLog, line);
  markErrorPlace(place::kEndActivityRecord);
  endPrintLine(channels, channel::kActivityLog);
  markErrorPlace(place::kCloseActivityLog);
  channels.closeChannel(channel::kActivityLog);
}

}  // namespace skeldarn
