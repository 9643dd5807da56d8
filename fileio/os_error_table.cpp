#include "fileio/os_error_table.h"

#include <array>

#include "fileio/error_numbers.h"

namespace skeldarn {

namespace {
// Indexed by DOS extended error code 0 to 33; above that, access refused.
constexpr std::array<std::int16_t, 34> kNumbers = {
    err::kSystemFailure,      // 0
    err::kAccessRefused,      // 1 function not supported
    err::kFileNotFound,       // 2 file not found
    err::kPathNotFound,       // 3 path not found
    err::kTooManyOpenFiles,   // 4 too many open files
    err::kAccessRefused,      // 5 access denied
    err::kSystemFailure,      // 6 handle not valid
    err::kInternalFailure,    // 7 memory control blocks damaged
    err::kOutOfMemory,        // 8 not enough memory
    err::kInternalFailure,    // 9 memory block address
    err::kInternalFailure,    // 10 environment not valid
    err::kSystemFailure,      // 11 format not valid
    err::kSystemFailure,      // 12 access code not valid
    err::kSystemFailure,      // 13 data not valid
    err::kDeviceUnavailable,  // 14 no meaning
    err::kDeviceUnavailable,  // 15 drive not valid
    err::kAccessRefused,      // 16 removal of the current directory
    err::kNotSameDevice,      // 17 not the same device
    err::kFileNotFound,       // 18 no more files
    err::kWriteProtected,     // 19 disk write-protected
    err::kDeviceUnavailable,  // 20 unit not recognised
    err::kDriveNotReady,      // 21 drive not ready
    err::kSystemFailure,      // 22 command not recognised
    err::kDiskMediaFailure,   // 23 data error
    err::kSystemFailure,      // 24 bad request length
    err::kDiskMediaFailure,   // 25 seek error
    err::kDiskMediaFailure,   // 26 media type
    err::kDiskMediaFailure,   // 27 sector not found
    err::kPrinterOutOfPaper,  // 28 printer out of paper
    err::kDiskMediaFailure,   // 29 write fault
    err::kDiskMediaFailure,   // 30 read fault
    err::kDeviceIoFailure,    // 31 general failure
    err::kWriteProtected,     // 32 sharing violation
    err::kWriteProtected,     // 33 lock violation
};
}  // namespace

std::int16_t errorNumberForOsCode(std::uint16_t code, int osMajorVersion) {
  if (osMajorVersion < 3 && code > 18) code = 19;
  return code < kNumbers.size() ? kNumbers[code] : err::kAccessRefused;
}

std::int16_t errorNumberForHardwareCode(int code) {
  if (code >= 0 && code <= 12) return kNumbers[static_cast<std::size_t>(19 + code)];
  return err::kSystemFailure;
}

}  // namespace skeldarn
