#pragma once
// The date (MM-DD-YYYY) and time of day (HH:MM:SS, to the nearest second) of
// an activity record, read afresh from the clock at every call.

#include "fileio/string_value.h"
#include "platform/os_interface.h"

namespace skeldarn {

StringValue dateText(OsInterface& os);
StringValue timeText(OsInterface& os);

// The texts for a given clock reading.
StringValue dateTextFor(const ClockReading& clock);
StringValue timeTextFor(const ClockReading& clock);

}  // namespace skeldarn
