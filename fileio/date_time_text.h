#pragma once
// The date (MM-DD-YYYY) and time of day (HH:MM:SS, to the nearest second,
// never past 23:59:59) of an activity record. Both texts of one record come
// from one reading of the clock, so they always name the same moment.

#include "fileio/string_value.h"
#include "platform/os_interface.h"

namespace skeldarn {

StringValue dateTextFor(const ClockReading& clock);
StringValue timeTextFor(const ClockReading& clock);

}  // namespace skeldarn
