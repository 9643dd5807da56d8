#pragma once
// One addition: the identity appended to the target list, then a dated line
// to the activity log.

#include <cstddef>

#include "app/run_state.h"

namespace skeldarn {

// The longest identity whose activity line still fits a value: the line
// adds " has been added to VORNE.DAT on ", the date, " at " and the time.
inline constexpr std::size_t kLongestIdentity = kMaxStringLength - (32 + 10 + 4 + 8);

void addIdentity(RunState& run);

}  // namespace skeldarn
