#pragma once
// The files a run reads and appends to, one row each, in the order the run
// reaches them, and the places of their calls counted from the rows: every
// call that can fail has its own place, numbered in run order from 1. A file
// or a field added to a table renumbers the places after it by itself;
// error_places.h names the places and pins their numbers.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "app/channel_plan.h"
#include "app/fixed_names.h"
#include "app/run_state.h"

namespace skeldarn {

// --- what a run reads before its first addition ---

// The files read, in the order they are read.
enum class InputFile : std::uint8_t { Config, Source, MatchList };

struct InputField {
  StringValue RunState::*value;  // where the run keeps it
  std::string_view purpose;      // for reports; empty for a field read only to reach the next
};

inline constexpr InputField kConfigFields[] = {
    {&RunState::sourcePath, "the source path"},
    {&RunState::targetListPath, "the target-list path"},
    {&RunState::activityLogPath, "the activity-log path"},
};
inline constexpr InputField kSourceFields[] = {
    {&RunState::sourceFirstField, {}},
    {&RunState::identity, "the identity"},
};

// A file with fields is opened, read field by field and closed; one without
// is read line by line for the lines equal to the identity, and stays open
// (endRun closes it). Every file is opened for reading.
struct InputFileRole {
  InputFile file;
  std::int16_t channel;
  std::string_view fixedName;          // empty when a value names the file
  StringValue RunState::*namedBy;      // the value that names it, or none
  std::span<const InputField> fields;  // in the order they are read
};

// Indexed by InputFile.
inline constexpr InputFileRole kInputFiles[] = {
    {InputFile::Config, channel::kConfig, fixedName::kConfig, nullptr, kConfigFields},
    {InputFile::Source, channel::kSource, {}, &RunState::sourcePath, kSourceFields},
    {InputFile::MatchList, channel::kMatchList, fixedName::kMatchList, nullptr, {}},
};

constexpr const InputFileRole& roleOf(InputFile file) { return kInputFiles[static_cast<std::size_t>(file)]; }

struct InputStep {
  enum class Action : std::uint8_t { Open, ReadField, Close, Scan };
  Action action{};
  std::int32_t place = 0;
  InputFile file{};
  StringValue RunState::*value = nullptr;  // ReadField: the value the field goes to
};

// A file read by fields has a place for its open, one for each field and one
// for its close; a file read by lines one for its open and one for its scan,
// with a number left unused between them, so that every later place keeps
// the number records and reports already carry.
constexpr std::size_t stepsOf(const InputFileRole& file) { return file.fields.empty() ? 2 : file.fields.size() + 2; }

constexpr std::size_t countInputSteps() {
  std::size_t steps = 0;
  for (const InputFileRole& file : kInputFiles) steps += stepsOf(file);
  return steps;
}

struct InputStepTable {
  InputStep steps[countInputSteps()];
};

constexpr InputStepTable numberedInputSteps() {
  InputStepTable table{};
  InputStep* step = table.steps;
  std::int32_t place = 1;
  for (const InputFileRole& file : kInputFiles) {
    *step++ = {InputStep::Action::Open, place++, file.file};
    if (file.fields.empty()) {
      ++place;  // unused
      *step++ = {InputStep::Action::Scan, place++, file.file};
      continue;
    }
    for (const InputField& field : file.fields) *step++ = {InputStep::Action::ReadField, place++, file.file, field.value};
    *step++ = {InputStep::Action::Close, place++, file.file};
  }
  return table;
}

inline constexpr InputStepTable kInputStepTable = numberedInputSteps();
// Every call of the reading, in the order it is made.
inline constexpr const auto& kInputSteps = kInputStepTable.steps;

constexpr bool isStep(const InputStep& step, InputStep::Action action, InputFile file) {
  return step.action == action && step.file == file;
}

constexpr const InputStep& stepOf(InputStep::Action action, InputFile file) {
  for (const InputStep& step : kInputSteps) {
    if (isStep(step, action, file)) return step;
  }
  std::terminate();  // asked only of steps the sequence makes
}

// The step that reads a value into the run.
constexpr const InputStep& stepFilling(StringValue RunState::*value) {
  for (const InputStep& step : kInputSteps) {
    if (step.action == InputStep::Action::ReadField && step.value == value) return step;
  }
  std::terminate();  // asked only of values the sequence reads
}

// --- what an addition appends ---

// The steps of a record, each at a place of its own after its file's open.
// A record takes the last of them, from its first step on.
enum class RecordStep : std::uint8_t {
  JoinAddedText,  // the dated line's first
  TakeDateText,
  JoinDateText,
  JoinAtText,
  TakeTimeText,
  JoinTimeText,
  Print,  // the identity's first
  EndLine,
};

// The identity itself, or the dated line that tells of it.
enum class RecordKind : std::uint8_t { Identity, DatedLine };

constexpr RecordStep firstStepOf(RecordKind kind) {
  return kind == RecordKind::Identity ? RecordStep::Print : RecordStep::JoinAddedText;
}

// Each file is opened, written and closed before the next is opened.
struct AdditionFile {
  std::int16_t channel;
  StringValue RunState::*path;
  std::string_view role;   // for reports
  std::string_view label;  // the report's column for it
  RecordKind record;
  std::int32_t openPlace = 0;  // counted from the rows

  constexpr std::int32_t placeOf(RecordStep step) const {
    if (step < firstStepOf(record)) std::terminate();  // asked only of the record's own steps
    return openPlace + 1 + static_cast<std::int32_t>(step) - static_cast<std::int32_t>(firstStepOf(record));
  }
  constexpr std::int32_t closePlace() const { return placeOf(RecordStep::EndLine) + 1; }
};

template <std::size_t N>
struct AdditionTable {
  AdditionFile files[N];
};

// The rows with their places, after the reading's.
template <std::size_t N>
constexpr AdditionTable<N> numbered(const AdditionFile (&rows)[N]) {
  AdditionTable<N> table{};
  std::int32_t place = kInputSteps[std::size(kInputSteps) - 1].place + 1;
  for (std::size_t i = 0; i < N; ++i) {
    table.files[i] = rows[i];
    table.files[i].openPlace = place;
    place = table.files[i].closePlace() + 1;
  }
  return table;
}

inline constexpr auto kAdditionTable = numbered({
    {channel::kTargetList, &RunState::targetListPath, "the target list", "target list    ", RecordKind::Identity},
    {channel::kActivityLog, &RunState::activityLogPath, "the activity log", "activity log   ", RecordKind::DatedLine},
});
// The files an addition appends to, in the order it opens them.
inline constexpr const auto& kAdditionFiles = kAdditionTable.files;

constexpr const AdditionFile& additionFileOf(StringValue RunState::*path) {
  for (const AdditionFile& file : kAdditionFiles) {
    if (file.path == path) return file;
  }
  std::terminate();  // asked only of the files an addition appends to
}

// The first place after every addition file's.
constexpr std::int32_t placeAfterAdditions() { return kAdditionFiles[std::size(kAdditionFiles) - 1].closePlace() + 1; }

// A row that does not fit the others fails the build.
constexpr bool rowsFit() {
  std::int16_t channels[std::size(kInputFiles) + std::size(kAdditionFiles) + 1] = {};
  std::size_t count = 0;
  for (std::size_t i = 0; i < std::size(kInputFiles); ++i) {
    if (kInputFiles[i].file != static_cast<InputFile>(i)) return false;  // roleOf indexes by it
    if (kInputFiles[i].fixedName.empty() == !kInputFiles[i].namedBy) return false;
    // A file named by a value is read after it.
    if (kInputFiles[i].namedBy && stepFilling(kInputFiles[i].namedBy).file >= kInputFiles[i].file) return false;
    channels[count++] = kInputFiles[i].channel;
  }
  for (const AdditionFile& file : kAdditionFiles) {
    stepFilling(file.path);  // a value the reading gives
    channels[count++] = file.channel;
  }
  channels[count++] = channel::kErrorLog;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (channels[i] == channels[j]) return false;
    }
  }
  return true;
}
static_assert(rowsFit(), "every file on a channel of its own, named by a fixed name or by a value read before it");

}  // namespace skeldarn
