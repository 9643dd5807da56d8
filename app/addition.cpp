#include "app/addition.h"

#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_steps.h"
#include "fileio/date_time_text.h"
#include "fileio/memory_reserve.h"

namespace skeldarn {

namespace {
constexpr std::string_view kAddedText = " has been added to VORNE.DAT on ";
constexpr std::string_view kAtText = " at ";
static_assert(kLongestIdentity == kMaxStringLength - kAddedText.size() - kAtText.size() - 10 - 8);
// All of an activity line after its identity, with the longest date a year
// can give (the year has at most ten digits), so the line is sized once.
constexpr std::size_t kMostAfterIdentity = kAddedText.size() + 6 + 10 + kAtText.size() + 8;
}  // namespace

void addIdentity(RunState& run) {
  // An identity too long for its activity line fails before either file is
  // touched, so no target record is ever left without its activity record.
  if (!identityFitsActivityLine(run)) {
    atPlace(place::kJoinAddedText, [] { raiseError(err::kStringTooLong); });
  }
  // All the activity record will need is held before the target record is
  // written, so memory short never parts the two.
  const AdditionFile& target = kAdditionFiles[0];
  atPlace(target.openPlace, [&] {
    if (!holdRecordReserve(run.identity.length() + kMostAfterIdentity)) raiseError(err::kOutOfMemory);
  });
  openStep(run, target.openPlace, target.channel, run.*target.path, OpenMode::Append);
  printTextStep(run, place::kPrintIdentity, target.channel, run.identity);
  endLineStep(run, place::kEndTargetRecord, target.channel);
  closeStep(run, place::kCloseTargetList, target.channel);
  releaseRecordReserve();

  const AdditionFile& activity = kAdditionFiles[1];
  openStep(run, activity.openPlace, activity.channel, run.*activity.path, OpenMode::Append);
  StringValue line = atPlace(place::kJoinAddedText, [&] {
    // The storage the last line left behind: a line of the same identity
    // needs no more.
    StringValue joined = StringValue::inRecycledStorage();
    joined.reserve(run.identity.length() + kMostAfterIdentity);
    joined.append(run.identity.data(), run.identity.length());
    joined.append(kAddedText);
    return joined;
  });
  // One reading of the clock, once the log is open, for both texts.
  ClockReading now = run.os.readClock();
  const ClockText date = atPlace(place::kTakeDateText, [&] { return dateTextOf(now); });
  atPlace(place::kJoinDateText, [&] { line.append(date.view()); });
  atPlace(place::kJoinAtText, [&] { line.append(kAtText); });
  const ClockText time = atPlace(place::kTakeTimeText, [&] { return timeTextOf(now); });
  atPlace(place::kJoinTimeText, [&] { line.append(time.view()); });
  printTextStep(run, place::kPrintActivityLine, activity.channel, line);
  endLineStep(run, place::kEndActivityRecord, activity.channel);
  closeStep(run, place::kCloseActivityLog, activity.channel);
}

}  // namespace skeldarn
