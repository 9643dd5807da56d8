/*
 * Builds report words for a field step from the rows and step order of run_files.h.
 */
#include "app/field_words.h"

#include "app/input_sequence.h"
#include "app/run_files.h"

namespace skeldarn {

std::string_view purposeOf(StringValue RunState::*value) {
  for (const InputFileRole& file : kInputFiles) {
    for (const InputField& field : file.fields) {
      if (field.value == value) return field.purpose;
    }
  }
  return {};
}

std::string ordinal(int order) {
  static const char* const kSuffixes[] = {"th", "st", "nd", "rd"};
  // Index 0 serves orders outside 1 to 3: 4 gives "4th".
  return std::to_string(order) + kSuffixes[order >= 1 && order <= 3 ? order : 0];
}

std::string fieldOfFileWords(const InputStep& field, std::string_view file) {
  // Pass an element of kInputSteps itself: fieldOrder stops by address, so a copy of the source
  // path's step would count 3, not 1.
  std::string words = "the " + ordinal(fieldOrder(field)) + " field of " + std::string(file);
  if (std::string_view purpose = purposeOf(field.value); !purpose.empty()) words += " (" + std::string(purpose) + ")";
  return words;
}

}  // namespace skeldarn
