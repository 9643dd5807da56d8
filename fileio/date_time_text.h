#pragma once
// The date (MM-DD-YYYY) and time of day (HH:MM:SS) of an activity record:
// the local time of the instant rounded to the nearest second, never past
// 23:59:59 of the day the clock read. Both texts of one record come from
// one reading of the clock, so they always name the same moment.

#include <cstddef>
#include <string_view>

#include "platform/os_interface.h"

namespace skeldarn {

// A date or time text as it is formed, in no storage of its own: an
// addition joins it to its line straight away.
struct ClockText {
  char bytes[16];
  std::size_t length = 0;
  std::string_view view() const { return std::string_view(bytes, length); }
};

ClockText dateTextOf(const ClockReading& clock);
ClockText timeTextOf(const ClockReading& clock);

}  // namespace skeldarn
