#include "fileio/run_failure.h"

#include "fileio/memory_reserve.h"

namespace skeldarn {

namespace {
// One thread runs the program, so one marked place is all there is.
std::int32_t markedPlace = 0;
}  // namespace

void markErrorPlace(std::int32_t place) { markedPlace = place; }

std::int32_t currentErrorPlace() { return markedPlace; }

void raiseError(std::int16_t number) {
  // The memory held for this moment: the failure must not fail to travel.
  releaseFailureReserve();
  throw RunFailure(number, markedPlace);
}

}  // namespace skeldarn
