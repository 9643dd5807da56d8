#pragma once
// Every error number a run can raise or record, once: the number, the name
// the code calls it by, and what it means in a few words for the reports a
// person reads. The err:: constants and the meanings both come from here.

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

struct ErrorNumber {
  std::int16_t number;
  std::string_view name;
  MeaningText meaning;
};

// In ascending order of number.
inline constexpr ErrorNumber kErrorNumbers[] = {
    {5, "BadRecordLength", "bad record length"},
    {7, "OutOfMemory", "out of memory"},
    {14, "OutOfStringSpace", "out of string space"},
    {15, "StringTooLong", {"a value longer than ", kMaxStringLength, " bytes"}},
    {27, "PrinterOutOfPaper", "printer out of paper"},
    {51, "SystemFailure", "internal failure reported by the system"},
    {52, "ChannelNotOpen", "channel not open"},
    {53, "FileNotFound", "file not found"},
    {54, "BadFileMode", "bad file mode"},
    {55, "ChannelAlreadyOpen", "channel already open"},
    {57, "DeviceIoFailure", "device input/output failure"},
    {61, "DiskFull", "disk full"},
    {62, "InputPastEnd", "input past end"},
    {64, "BadFileName", "bad file name"},
    {67, "TooManyOpenFiles", "too many open files"},
    {68, "DeviceUnavailable", "device or drive not available"},
    {70, "WriteProtected", "write protection or sharing violation"},
    {71, "DriveNotReady", "drive not ready"},
    {72, "DiskMediaFailure", "disk media failure"},
    {74, "NotSameDevice", "not the same device"},
    {75, "AccessRefused", "access refused"},
    {76, "PathNotFound", "path not found"},
    // From here on a failure is internal and never trapped.
    {241, "InternalFailure", "internal failure (damaged memory control)"},
};

// The number of the row with that name; a name not in the table does not
// compile.
consteval std::int16_t errorNumberNamed(std::string_view name) {
  for (const ErrorNumber& row : kErrorNumbers) {
    if (row.name == name) return row.number;
  }
  throw "no error number of that name";
}

namespace detail {
consteval bool ascendingWithNamesOnce() {
  for (std::size_t i = 1; i < std::size(kErrorNumbers); ++i) {
    if (kErrorNumbers[i - 1].number >= kErrorNumbers[i].number) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kErrorNumbers[j].name == kErrorNumbers[i].name) return false;
    }
  }
  return true;
}
static_assert(ascendingWithNamesOnce(), "each number and each name stands once, numbers ascending");
}  // namespace detail

// The numbers the code raises or tests, by name.
namespace err {
inline constexpr std::int16_t kBadRecordLength = errorNumberNamed("BadRecordLength");
inline constexpr std::int16_t kOutOfMemory = errorNumberNamed("OutOfMemory");
inline constexpr std::int16_t kStringTooLong = errorNumberNamed("StringTooLong");
inline constexpr std::int16_t kChannelNotOpen = errorNumberNamed("ChannelNotOpen");
inline constexpr std::int16_t kFileNotFound = errorNumberNamed("FileNotFound");
inline constexpr std::int16_t kBadFileMode = errorNumberNamed("BadFileMode");
inline constexpr std::int16_t kChannelAlreadyOpen = errorNumberNamed("ChannelAlreadyOpen");
inline constexpr std::int16_t kDeviceIoFailure = errorNumberNamed("DeviceIoFailure");
inline constexpr std::int16_t kDiskFull = errorNumberNamed("DiskFull");
inline constexpr std::int16_t kInputPastEnd = errorNumberNamed("InputPastEnd");
inline constexpr std::int16_t kBadFileName = errorNumberNamed("BadFileName");
inline constexpr std::int16_t kDeviceUnavailable = errorNumberNamed("DeviceUnavailable");
inline constexpr std::int16_t kInternalFailure = errorNumberNamed("InternalFailure");
}  // namespace err

}  // namespace skeldarn
