#pragma once
// Where a failure happened: one fixed number for every call of the program
// that can fail, in the order the run makes them. The fatal report shows it
// after " at pgm-ctr:". The places of the files' calls are counted from the
// rows of run_files.h; here they are named, and pinned.

#include <cstdint>

#include "app/run_files.h"

namespace skeldarn::place {

namespace detail {
constexpr std::int32_t at(InputStep::Action action, InputFile file) { return stepOf(action, file).place; }
constexpr std::int32_t filling(StringValue RunState::*value) { return stepFilling(value).place; }
constexpr const AdditionFile& target() { return additionFileOf(&RunState::targetListPath); }
constexpr const AdditionFile& activity() { return additionFileOf(&RunState::activityLogPath); }
using Action = InputStep::Action;
}  // namespace detail

// configuration
inline constexpr std::int32_t kOpenConfig = detail::at(detail::Action::Open, InputFile::Config);
inline constexpr std::int32_t kReadSourcePath = detail::filling(&RunState::sourcePath);
inline constexpr std::int32_t kReadTargetListPath = detail::filling(&RunState::targetListPath);
inline constexpr std::int32_t kReadActivityLogPath = detail::filling(&RunState::activityLogPath);
inline constexpr std::int32_t kCloseConfig = detail::at(detail::Action::Close, InputFile::Config);
// identity
inline constexpr std::int32_t kOpenSource = detail::at(detail::Action::Open, InputFile::Source);
inline constexpr std::int32_t kReadSourceFirstField = detail::filling(&RunState::sourceFirstField);
inline constexpr std::int32_t kReadIdentity = detail::filling(&RunState::identity);
inline constexpr std::int32_t kCloseSource = detail::at(detail::Action::Close, InputFile::Source);
// scan
inline constexpr std::int32_t kOpenMatchList = detail::at(detail::Action::Open, InputFile::MatchList);
inline constexpr std::int32_t kReadMatchLine = detail::at(detail::Action::Scan, InputFile::MatchList);
// addition
inline constexpr std::int32_t kOpenTargetList = detail::target().openPlace;
inline constexpr std::int32_t kPrintIdentity = detail::target().placeOf(RecordStep::Print);
inline constexpr std::int32_t kEndTargetRecord = detail::target().placeOf(RecordStep::EndLine);
inline constexpr std::int32_t kCloseTargetList = detail::target().closePlace();
inline constexpr std::int32_t kOpenActivityLog = detail::activity().openPlace;
inline constexpr std::int32_t kJoinAddedText = detail::activity().placeOf(RecordStep::JoinAddedText);
inline constexpr std::int32_t kTakeDateText = detail::activity().placeOf(RecordStep::TakeDateText);
inline constexpr std::int32_t kJoinDateText = detail::activity().placeOf(RecordStep::JoinDateText);
inline constexpr std::int32_t kJoinAtText = detail::activity().placeOf(RecordStep::JoinAtText);
inline constexpr std::int32_t kTakeTimeText = detail::activity().placeOf(RecordStep::TakeTimeText);
inline constexpr std::int32_t kJoinTimeText = detail::activity().placeOf(RecordStep::JoinTimeText);
inline constexpr std::int32_t kPrintActivityLine = detail::activity().placeOf(RecordStep::Print);
inline constexpr std::int32_t kEndActivityRecord = detail::activity().placeOf(RecordStep::EndLine);
inline constexpr std::int32_t kCloseActivityLog = detail::activity().closePlace();
// error log
inline constexpr std::int32_t kOpenErrorLog = placeAfterAdditions();
inline constexpr std::int32_t kPrintErrorWord = kOpenErrorLog + 1;
inline constexpr std::int32_t kPrintErrorNumber = kOpenErrorLog + 2;
inline constexpr std::int32_t kPrintOnLineText = kOpenErrorLog + 3;
inline constexpr std::int32_t kPrintErrorLine = kOpenErrorLog + 4;
inline constexpr std::int32_t kEndErrorRecord = kOpenErrorLog + 5;
inline constexpr std::int32_t kCloseErrorLog = kOpenErrorLog + 6;
// end of the run
inline constexpr std::int32_t kFlushWrittenFiles = kCloseErrorLog + 1;

// Every call of the tables at a place of its own, in run order, the error
// log's after them.
constexpr bool countsInRunOrder() {
  std::int32_t last = 0;
  for (const InputStep& step : kInputSteps) {
    if (step.place <= last) return false;
    last = step.place;
  }
  for (const AdditionFile& file : kAdditionFiles) {
    if (file.openPlace != last + 1 || file.closePlace() >= kOpenErrorLog) return false;
    last = file.closePlace();
  }
  return last + 1 == kOpenErrorLog;
}
static_assert(countsInRunOrder());

// The numbers as they stand; records and reports of old runs carry them. A
// file or a field added to a table moves the places after it, and these say
// so.
static_assert(kOpenConfig == 1 && kReadSourcePath == 2 && kReadTargetListPath == 3 && kReadActivityLogPath == 4 &&
              kCloseConfig == 5);
static_assert(kOpenSource == 6 && kReadSourceFirstField == 7 && kReadIdentity == 8 && kCloseSource == 9);
static_assert(kOpenMatchList == 10 && kReadMatchLine == 12);
static_assert(kOpenTargetList == 13 && kPrintIdentity == 14 && kEndTargetRecord == 15 && kCloseTargetList == 16);
static_assert(kOpenActivityLog == 17 && kJoinAddedText == 18 && kTakeDateText == 19 && kJoinDateText == 20 &&
              kJoinAtText == 21 && kTakeTimeText == 22 && kJoinTimeText == 23 && kPrintActivityLine == 24 &&
              kEndActivityRecord == 25 && kCloseActivityLog == 26);
static_assert(kOpenErrorLog == 27 && kPrintErrorWord == 28 && kPrintErrorNumber == 29 && kPrintOnLineText == 30 &&
              kPrintErrorLine == 31 && kEndErrorRecord == 32 && kCloseErrorLog == 33);
static_assert(kFlushWrittenFiles == 34);

}  // namespace skeldarn::place
