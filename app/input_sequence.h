#pragma once
// What every run reads before its first addition, and all that --check
// reads: the configuration's three paths, the source file's two fields and
// the match list, each call marked with its place. The sequence tells an
// observer what it meets: the run's observer makes the additions, the
// check's counts them. Written once, so the check cannot drift from the
// run.
//
// An observer has
//   void begin(const InputStep&);   before the step's call
//   void done(const InputStep&);    once the call is made
//   void equalLine();               for each line equal to the identity
//   lineSight();                    NoLineSight, or a LineSight& told of
//                                   every line first
// A failure raised inside a step leaves the sequence between begin and done.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "fileio/equal_line_scan.h"
#include "fileio/field_reader.h"

namespace skeldarn {

// The files the sequence reads, in the order it reads them.
enum class InputFile : std::uint8_t { Config, Source, MatchList };

struct InputFileRole {
  std::int16_t channel;
  std::string_view fixedName;      // empty when a value names the file
  StringValue RunState::*namedBy;  // the value that names it, or none
};

// Indexed by InputFile.
inline constexpr InputFileRole kInputFiles[] = {
    {channel::kConfig, "SKELDARN.CFG", nullptr},
    {channel::kSource, {}, &RunState::sourcePath},
    {channel::kMatchList, "SKELDARN.DAT", nullptr},
};

constexpr const InputFileRole& roleOf(InputFile file) { return kInputFiles[static_cast<std::size_t>(file)]; }

struct InputStep {
  enum class Action : std::uint8_t { Open, ReadField, Close, Scan };
  Action action;
  std::int32_t place;
  InputFile file;
  StringValue RunState::*value = nullptr;  // ReadField: the value the field goes to
};

// Every file is opened for reading. The match list stays open after its
// scan: endRun closes it.
inline constexpr InputStep kInputSteps[] = {
    {InputStep::Action::Open, place::kOpenConfig, InputFile::Config},
    {InputStep::Action::ReadField, place::kReadSourcePath, InputFile::Config, &RunState::sourcePath},
    {InputStep::Action::ReadField, place::kReadTargetListPath, InputFile::Config, &RunState::targetListPath},
    {InputStep::Action::ReadField, place::kReadActivityLogPath, InputFile::Config, &RunState::activityLogPath},
    {InputStep::Action::Close, place::kCloseConfig, InputFile::Config},
    {InputStep::Action::Open, place::kOpenSource, InputFile::Source},
    {InputStep::Action::ReadField, place::kReadSourceFirstField, InputFile::Source, &RunState::sourceFirstField},
    {InputStep::Action::ReadField, place::kReadIdentity, InputFile::Source, &RunState::identity},
    {InputStep::Action::Close, place::kCloseSource, InputFile::Source},
    {InputStep::Action::Open, place::kOpenMatchList, InputFile::MatchList},
    {InputStep::Action::Scan, place::kReadMatchLine, InputFile::MatchList},
};

// What the sequence is, for those that tell of it.

constexpr bool isStep(const InputStep& step, InputStep::Action action, InputFile file) {
  return step.action == action && step.file == file;
}

// The step that reads a value into the run.
constexpr const InputStep& stepFilling(StringValue RunState::*value) {
  for (const InputStep& step : kInputSteps) {
    if (step.action == InputStep::Action::ReadField && step.value == value) return step;
  }
  std::terminate();  // asked only of values the sequence reads
}

// 1 for the first field the sequence reads from the step's file, and so on.
constexpr int fieldOrder(const InputStep& field) {
  int order = 0;
  for (const InputStep& step : kInputSteps) {
    if (isStep(step, InputStep::Action::ReadField, field.file)) ++order;
    if (&step == &field) break;
  }
  return order;
}

// Whether the sequence reads a file by lines rather than by fields.
constexpr bool readByLines(InputFile file) {
  for (const InputStep& step : kInputSteps) {
    if (isStep(step, InputStep::Action::Scan, file)) return true;
  }
  return false;
}

// Every line of the list, in order, with the same length and the same
// bytes as the identity; the observer's sight sees the lines on the way.
template <class Observer>
void scanForEqualLines(RunState& run, const InputStep& step, Observer& observer) {
  const std::int16_t number = roleOf(step.file).channel;
  EqualLineScan scan(run.identity);
  while (atPlace(step.place, [&] { return scan.findNext(run.channels, number, observer.lineSight()); })) {
    observer.equalLine();
  }
}

template <class Observer>
void readInputs(RunState& run, Observer& observer) {
  for (const InputStep& step : kInputSteps) {
    observer.begin(step);
    const InputFileRole& file = roleOf(step.file);
    switch (step.action) {
      case InputStep::Action::Open:
        if (file.namedBy) {
          openStep(run, step.place, file.channel, run.*file.namedBy, OpenMode::Input);
        } else {
          openStep(run, step.place, file.channel, file.fixedName, OpenMode::Input);
        }
        break;
      case InputStep::Action::ReadField: readFieldStep(run, step.place, file.channel, run.*step.value); break;
      case InputStep::Action::Close: closeStep(run, step.place, file.channel); break;
      case InputStep::Action::Scan: scanForEqualLines(run, step, observer); break;
    }
    observer.done(step);
  }
}

}  // namespace skeldarn
