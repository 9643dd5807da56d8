#include "fileio/os_error_table.h"

#include <array>

namespace skeldarn {

namespace {
// Indexed by DOS extended error code 0 to 33; above that, 75.
constexpr std::array<std::int16_t, 34> kNumbers = {
    51,                  // 0
    75,                  // 1 function not supported
    53,                  // 2 file not found
    76,                  // 3 path not found
    67,                  // 4 too many open files
    75,                  // 5 access denied
    51,                  // 6 handle not valid
    241,                 // 7 memory control blocks damaged
    7,                   // 8 not enough memory
    241, 241,            // 9 memory block address, 10 environment not valid
    51, 51, 51,          // 11 format, 12 access code, 13 data not valid
    68, 68,              // 14 no meaning, 15 drive not valid
    75,                  // 16 removal of the current directory
    74,                  // 17 not the same device
    53,                  // 18 no more files
    70,                  // 19 disk write-protected
    68,                  // 20 unit not recognised
    71,                  // 21 drive not ready
    51,                  // 22 command not recognised
    72,                  // 23 data error
    51,                  // 24 bad request length
    72, 72, 72,          // 25 seek error, 26 media type, 27 sector not found
    27,                  // 28 printer out of paper
    72, 72,              // 29 write fault, 30 read fault
    57,                  // 31 general failure
    70, 70,              // 32 sharing violation, 33 lock violation
};
}  // namespace

std::int16_t errorNumberForOsCode(std::uint16_t code, int osMajorVersion) {
  if (osMajorVersion < 3 && code > 18) code = 19;
  return code < kNumbers.size() ? kNumbers[code] : 75;
}

std::int16_t errorNumberForHardwareCode(int code) {
  if (code >= 0 && code <= 12) return kNumbers[static_cast<std::size_t>(19 + code)];
  return 51;
}

}  // namespace skeldarn
