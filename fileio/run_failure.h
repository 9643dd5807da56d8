#pragma once
// The one way a failure travels: an exception carrying the error number,
// thrown by raiseError alone and taken by the run's error trap.

#include <cstdint>
#include <exception>

#include "fileio/error_numbers.h"

namespace skeldarn {

class RunFailure : public std::exception {
 public:
  RunFailure(std::int16_t errorNumber, std::int32_t errorPlace) : errorNumber_(errorNumber), errorPlace_(errorPlace) {}
  std::int16_t errorNumber() const { return errorNumber_; }
  std::int32_t errorPlace() const { return errorPlace_; }
  const char* what() const noexcept override { return "run failure"; }

 private:
  std::int16_t errorNumber_;
  std::int32_t errorPlace_;
};

// Abandons the operation under way with this error number. The place of the
// failing call, as last marked with markErrorPlace, travels with it.
[[noreturn]] void raiseError(std::int16_t number);

// Names the call about to be made, so a failure inside it can say where it
// happened. 0 means no place is recorded.
void markErrorPlace(std::int32_t place);
std::int32_t currentErrorPlace();

}  // namespace skeldarn
