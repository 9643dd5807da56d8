#pragma once
// One addition: the identity appended to the target list, then a dated line
// to the activity log.

#include "app/run_state.h"

namespace skeldarn {

void addIdentity(RunState& run);

}  // namespace skeldarn
