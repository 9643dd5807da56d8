#include "app/error_notice.h"

#include <new>
#include <optional>
#include <string_view>

#include "app/addition.h"
#include "app/error_meaning.h"
#include "app/error_places.h"
#include "app/error_trap.h"
#include "app/field_words.h"
#include "app/fixed_names.h"
#include "app/input_sequence.h"
#include "app/shown_value.h"
#include "fileio/number_text.h"

namespace skeldarn {

namespace {

std::string namedInConfig(std::string_view role, const StringValue& name) {
  return std::string(role) + " " + quoted(name.view()) + " named in " + std::string(roleOf(InputFile::Config).fixedName);
}

std::string inputFileWords(const RunState& run, InputFile file) {
  const InputFileRole& role = roleOf(file);
  // Of the files read, only the source file is named by a field.
  if (role.namedBy) return namedInConfig("the source file", run.*role.namedBy);
  return std::string(role.fixedName);
}

std::string inputStepWords(const RunState& run, const InputStep& step) {
  const std::string file = inputFileWords(run, step.file);
  switch (step.action) {
    case InputStep::Action::Open: return file;
    case InputStep::Action::ReadField:
      return "reading " + fieldOfFileWords(step, file);
    case InputStep::Action::Close: return "closing " + file;
    case InputStep::Action::Scan: return "reading " + file;
  }
  return {};
}

// What an addition's call at a place does to its file (nothing: the open),
// from the file's row; empty when the place is not the file's.
std::optional<std::string_view> additionDoing(const AdditionFile& file, std::int32_t at) {
  if (at == file.openPlace) return "";
  if (at == file.closePlace()) return "closing ";
  if (at < file.placeOf(firstStepOf(file.record)) || at > file.placeOf(RecordStep::EndLine)) return std::nullopt;
  return at < file.placeOf(RecordStep::Print) ? "making the line for " : "writing to ";
}

}  // namespace

std::string failedStepWords(const RunState& run) {
  const std::int32_t at = run.runError.errorPlace;
  for (const InputStep& step : kInputSteps) {
    if (step.place == at) return inputStepWords(run, step);
  }
  for (const AdditionFile& file : kAdditionFiles) {
    if (auto doing = additionDoing(file, at)) return std::string(*doing) + namedInConfig(file.role, run.*file.path);
  }
  if (at == place::kFlushWrittenFiles) return "flushing the files written to disk";
  return {};
}

void sayRecordedError(RunState& run) noexcept {
  if (!run.sayOnStandardError) return;
  // The record and its meaning in a fixed area, so they are said even with
  // no memory to spare.
  char head[160];
  std::size_t length = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) {
      if (length < sizeof head - 1) head[length++] = c;
    }
  };
  put("skeldarn: recorded in ");
  put(fixedName::kErrorLog);
  put(": ");
  put(recordText::kErrorWord);
  put(numberText(run.runError.errorNumber).view());
  put(recordText::kOnLineText);
  put(numberText(recordText::kLineNumber).view());
  put(": ");
  put(errorMeaning(run.runError.errorNumber));
  try {
    std::string line(head, length);
    if (std::string where = failedStepWords(run); !where.empty()) line += ": " + where;
    line += '\n';
    run.sayOnStandardError(line);
  } catch (const std::bad_alloc&) {
    head[length++] = '\n';
    run.sayOnStandardError(std::string_view(head, length));
  }
}

}  // namespace skeldarn
