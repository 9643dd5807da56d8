#include "app/addition.h"

#include <exception>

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

constexpr const AdditionFile& datedLineFile() {
  for (const AdditionFile& file : kAdditionFiles) {
    if (file.record == RecordKind::DatedLine) return file;
  }
  std::terminate();  // an addition always tells of itself
}

// "<identity> has been added to VORNE.DAT on <date> at <time>", made once
// the file is open.
StringValue datedLine(RunState& run, const AdditionFile& file) {
  StringValue line = atPlace(file.placeOf(RecordStep::JoinAddedText), [&] {
    // The storage the last line left behind: a line of the same identity
    // needs no more.
    StringValue joined = StringValue::inRecycledStorage();
    joined.reserve(run.identity.length() + kMostAfterIdentity);
    joined.append(run.identity.data(), run.identity.length());
    joined.append(kAddedText);
    return joined;
  });
  // One reading of the clock for both texts.
  ClockReading now = run.os.readClock();
  const ClockText date = atPlace(file.placeOf(RecordStep::TakeDateText), [&] { return dateTextOf(now); });
  atPlace(file.placeOf(RecordStep::JoinDateText), [&] { line.append(date.view()); });
  atPlace(file.placeOf(RecordStep::JoinAtText), [&] { line.append(kAtText); });
  const ClockText time = atPlace(file.placeOf(RecordStep::TakeTimeText), [&] { return timeTextOf(now); });
  atPlace(file.placeOf(RecordStep::JoinTimeText), [&] { line.append(time.view()); });
  return line;
}

void writeRecord(RunState& run, const AdditionFile& file, const StringValue& record) {
  printTextStep(run, file.placeOf(RecordStep::Print), file.channel, record);
  endLineStep(run, file.placeOf(RecordStep::EndLine), file.channel);
  closeStep(run, file.closePlace(), file.channel);
}

}  // namespace

void addIdentity(RunState& run) {
  // An identity too long for its activity line fails before any file is
  // touched, so no record is ever left without the others.
  if (!identityFitsActivityLine(run)) {
    atPlace(datedLineFile().placeOf(RecordStep::JoinAddedText), [] { raiseError(err::kStringTooLong); });
  }
  // All the dated line will need is held before the first record is
  // written, and given back just before its file is opened, so memory short
  // never parts the records.
  atPlace(kAdditionFiles[0].openPlace, [&] {
    if (!holdRecordReserve(run.identity.length() + kMostAfterIdentity)) raiseError(err::kOutOfMemory);
  });
  for (const AdditionFile& file : kAdditionFiles) {
    if (file.record == RecordKind::DatedLine) releaseRecordReserve();
    openStep(run, file.openPlace, file.channel, run.*file.path, OpenMode::Append);
    switch (file.record) {
      case RecordKind::Identity: writeRecord(run, file, run.identity); break;
      case RecordKind::DatedLine: writeRecord(run, file, datedLine(run, file)); break;
    }
  }
}

}  // namespace skeldarn
