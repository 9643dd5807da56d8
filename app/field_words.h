#pragma once
// The words reports use for a field of the files read: its order in its
// file, and what the run uses it for.

#include <string>
#include <string_view>

#include "app/run_files.h"
#include "app/run_state.h"

namespace skeldarn {

// "the source path" and so on, as the field's row has it; empty for a field
// read only to reach the next one.
std::string_view purposeOf(StringValue RunState::*value);

// 1st, 2nd, 3rd, 4th.
std::string ordinal(int order);

// "the 2nd field of <file> (the identity)": a field step's field, in the
// file as the caller names it.
std::string fieldOfFileWords(const InputStep& field, std::string_view file);

}  // namespace skeldarn
