#pragma once
// How a refused operating-system request becomes an error number. The
// rules for plain codes of systems before version 3 and for hardware codes
// stand here whole, though no host of this program reports either.

#include <cstdint>

namespace skeldarn {

// `osMajorVersion` below 3 means the code is a plain (not extended) one.
std::int16_t errorNumberForOsCode(std::uint16_t code, int osMajorVersion = 5);

// A code recorded by the hardware-error callback (0 to 15).
std::int16_t errorNumberForHardwareCode(int code);

}  // namespace skeldarn
