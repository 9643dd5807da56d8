#pragma once
// The calls a run makes, each marked with its place first, so a failure can
// say where it happened and a place cannot drift from its call.

#include <cstdint>
#include <string_view>

#include "app/run_state.h"
#include "fileio/open_mode.h"
#include "fileio/run_failure.h"

namespace skeldarn {

void openStep(RunState& run, std::int32_t place, std::int16_t number, const StringValue& name, OpenMode mode);
// A fixed name is made at the place of its open, so a failure to make it is
// reported there.
void openStep(RunState& run, std::int32_t place, std::int16_t number, std::string_view fixedName, OpenMode mode);
void readFieldStep(RunState& run, std::int32_t place, std::int16_t number, StringValue& variable);
void printTextStep(RunState& run, std::int32_t place, std::int16_t number, const StringValue& text);
void printTextStep(RunState& run, std::int32_t place, std::int16_t number, std::string_view fixedText);
void printNumberStep(RunState& run, std::int32_t place, std::int16_t number, std::int16_t value);
void printNumberStep(RunState& run, std::int32_t place, std::int16_t number, std::int32_t value);
void endLineStep(RunState& run, std::int32_t place, std::int16_t number);
void closeStep(RunState& run, std::int32_t place, std::int16_t number);

// Any other call: marks the place, then makes it.
template <class Call>
decltype(auto) atPlace(std::int32_t place, Call&& call) {
  markErrorPlace(place);
  return call();
}

}  // namespace skeldarn
