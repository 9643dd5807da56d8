#pragma once
// What every run reads before its first addition, and all that --check
// reads: the fields of the configuration and of the source file, then the
// match list, each call marked with its place (the rows of run_files.h).
// The sequence tells an observer what it meets: the run's observer makes
// the additions, the check's counts them. Written once, so the check cannot
// drift from the run.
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
#include <string_view>

#include "app/error_places.h"
#include "app/run_files.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "fileio/equal_line_scan.h"
#include "fileio/field_reader.h"

namespace skeldarn {

// What the sequence is, for those that tell of it.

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
constexpr bool readByLines(InputFile file) { return roleOf(file).fields.empty(); }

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
