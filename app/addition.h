#pragma once
// One addition: the identity appended to the target list, then a dated line
// to the activity log.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/channel_plan.h"
#include "app/error_places.h"
#include "app/run_state.h"

namespace skeldarn {

// The longest identity whose activity line still fits a value: the line
// adds " has been added to VORNE.DAT on ", the date, " at " and the time.
inline constexpr std::size_t kLongestIdentity = kMaxStringLength - (32 + 10 + 4 + 8);

// The files an addition appends to, in the order it opens them: the
// identity goes to the first, its dated line to the second. Each is opened,
// written and closed before the next is opened.
struct AdditionFile {
  std::int32_t openPlace;
  std::int16_t channel;
  StringValue RunState::*path;
  std::string_view role;   // for reports
  std::string_view label;  // the report's column for it
};
inline constexpr AdditionFile kAdditionFiles[] = {
    {place::kOpenTargetList, channel::kTargetList, &RunState::targetListPath, "the target list", "target list    "},
    {place::kOpenActivityLog, channel::kActivityLog, &RunState::activityLogPath, "the activity log", "activity log   "},
};

// Checked before either file is opened.
inline bool identityFitsActivityLine(const RunState& run) { return run.identity.length() <= kLongestIdentity; }

void addIdentity(RunState& run);

}  // namespace skeldarn
