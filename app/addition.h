#pragma once
// One addition: the record of each file of kAdditionFiles appended in turn,
// the identity to the target list, then a dated line to the activity log.

#include <cstddef>

#include "app/run_files.h"
#include "app/run_state.h"

namespace skeldarn {

// The longest identity whose activity line still fits a value: the line
// adds " has been added to VORNE.DAT on ", the date, " at " and the time.
inline constexpr std::size_t kLongestIdentity = kMaxStringLength - (32 + 10 + 4 + 8);

// Checked before any file is opened.
inline bool identityFitsActivityLine(const RunState& run) { return run.identity.length() <= kLongestIdentity; }

void addIdentity(RunState& run);

}  // namespace skeldarn
