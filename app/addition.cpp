#include "app/addition.h"

#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_steps.h"
#include "fileio/date_time_text.h"

namespace skeldarn {

void addIdentity(RunState& run) {
  openStep(run, place::kOpenTargetList, channel::kTargetList, run.targetListPath, OpenMode::Append);
  printTextStep(run, place::kPrintIdentity, channel::kTargetList, run.identity);
  endLineStep(run, place::kEndTargetRecord, channel::kTargetList);
  closeStep(run, place::kCloseTargetList, channel::kTargetList);

  openStep(run, place::kOpenActivityLog, channel::kActivityLog, run.activityLogPath, OpenMode::Append);
  // The date is taken before the time, both once the log is open.
  StringValue line = atPlace(place::kJoinAddedText, [&] {
    return concatStrings(run.identity, StringValue(" has been added to VORNE.DAT on "));
  });
  StringValue date = atPlace(place::kTakeDateText, [&] { return dateText(run.os); });
  line = atPlace(place::kJoinDateText, [&] { return concatStrings(std::move(line), date); });
  line = atPlace(place::kJoinAtText, [&] { return concatStrings(std::move(line), StringValue(" at ")); });
  StringValue time = atPlace(place::kTakeTimeText, [&] { return timeText(run.os); });
  line = atPlace(place::kJoinTimeText, [&] { return concatStrings(std::move(line), time); });
  printTextStep(run, place::kPrintActivityLine, channel::kActivityLog, line);
  endLineStep(run, place::kEndActivityRecord, channel::kActivityLog);
  closeStep(run, place::kCloseActivityLog, channel::kActivityLog);
}

}  // namespace skeldarn
