#pragma once
// Every error number a run can raise or record, once: the number under the
// name the code calls it by, and what it means in a few words for the
// reports a person reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileio/string_value.h"

namespace skeldarn {

// A meaning, held in the table's row itself: shown without needing memory
// (the fatal report), and put together when the program is built where it
// quotes a limit of the program.
class MeaningText {
 public:
  constexpr MeaningText(const char* text) { append(text); }  // rows are written as plain texts
  constexpr MeaningText(const char* before, std::uint64_t number, const char* after) {
    append(before);
    char digits[20];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0) put(digits[--count]);
    append(after);
  }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  constexpr void append(std::string_view text) {
    for (char c : text) put(c);
  }
  // A text longer than the room does not compile.
  constexpr void put(char c) { bytes_.at(size_++) = c; }

  std::array<char, 48> bytes_{};
  std::size_t size_ = 0;
};

// The numbers by the names the code raises and tests them by, each written
// here alone.
namespace err {
inline constexpr std::int16_t kBadRecordLength = 5, kOutOfMemory = 7, kOutOfStringSpace = 14, kStringTooLong = 15,
                              kPrinterOutOfPaper = 27, kSystemFailure = 51, kChannelNotOpen = 52, kFileNotFound = 53,
                              kBadFileMode = 54, kChannelAlreadyOpen = 55, kDeviceIoFailure = 57, kDiskFull = 61,
                              kInputPastEnd = 62, kBadFileName = 64, kTooManyOpenFiles = 67, kDeviceUnavailable = 68,
                              kWriteProtected = 70, kDriveNotReady = 71, kDiskMediaFailure = 72, kNotSameDevice = 74,
                              kAccessRefused = 75, kPathNotFound = 76,
                              // From here on a failure is internal and never trapped.
                              kInternalFailure = 241;
}  // namespace err

struct ErrorNumber {
  std::int16_t number;
  MeaningText meaning;
};

// In ascending order of number.
inline constexpr ErrorNumber kErrorNumbers[] = {
    {err::kBadRecordLength, "bad record length"},
    {err::kOutOfMemory, "out of memory"},
    {err::kOutOfStringSpace, "out of string space"},
    {err::kStringTooLong, {"a value longer than ", kMaxStringLength, " bytes"}},
    {err::kPrinterOutOfPaper, "printer out of paper"},
    {err::kSystemFailure, "internal failure reported by the system"},
    {err::kChannelNotOpen, "channel not open"},
    {err::kFileNotFound, "file not found"},
    {err::kBadFileMode, "bad file mode"},
    {err::kChannelAlreadyOpen, "channel already open"},
    {err::kDeviceIoFailure, "device input/output failure"},
    {err::kDiskFull, "disk full"},
    {err::kInputPastEnd, "input past end"},
    {err::kBadFileName, "bad file name"},
    {err::kTooManyOpenFiles, "too many open files"},
    {err::kDeviceUnavailable, "device or drive not available"},
    {err::kWriteProtected, "write protection or sharing violation"},
    {err::kDriveNotReady, "drive not ready"},
    {err::kDiskMediaFailure, "disk media failure"},
    {err::kNotSameDevice, "not the same device"},
    {err::kAccessRefused, "access refused"},
    {err::kPathNotFound, "path not found"},
    {err::kInternalFailure, "internal failure (damaged memory control)"},
};

namespace detail {
consteval bool ascending() {
  for (std::size_t i = 1; i < std::size(kErrorNumbers); ++i) {
    if (kErrorNumbers[i - 1].number >= kErrorNumbers[i].number) return false;
  }
  return true;
}
static_assert(ascending(), "each number stands once, numbers ascending");
}  // namespace detail

}  // namespace skeldarn
