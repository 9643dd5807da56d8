#include "fileio/run_failure.h"

namespace skeldarn {

namespace {
// One thread runs the program, so one marked place is all there is.
std::int32_t markedPlace = 0;
}  // namespace

void markErrorPlace(std::int32_t place) { markedPlace = place; }

std::int32_t currentErrorPlace() { return markedPlace; }

void raiseError(std::int16_t number) { throw RunFailure(number, markedPlace); }

}  // namespace skeldarn
