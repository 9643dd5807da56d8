#include "app/field_words.h"

namespace skeldarn {

std::string_view purposeOf(StringValue RunState::*value) {
  if (value == &RunState::sourcePath) return "the source path";
  if (value == &RunState::targetListPath) return "the target-list path";
  if (value == &RunState::activityLogPath) return "the activity-log path";
  if (value == &RunState::identity) return "the identity";
  return {};  // read only to reach the next field
}

std::string ordinal(int order) {
  static const char* const kSuffixes[] = {"th", "st", "nd", "rd"};
  return std::to_string(order) + kSuffixes[order >= 1 && order <= 3 ? order : 0];
}

}  // namespace skeldarn
