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

struct ErrorNumber {
  std::int16_t number;
  std::string_view name;
  std::string_view meaning;
};

namespace built_text {

// A text put together when the program is built, so that a meaning may
// quote a limit of the program and still need no memory when it is shown.
template <std::size_t Size>
struct Text {
  std::array<char, Size> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), Size}; }
};

constexpr std::size_t digitCount(std::uint64_t number) {
  std::size_t count = 1;
  for (; number >= 10; number /= 10) ++count;
  return count;
}

template <std::uint64_t Number>
constexpr Text<digitCount(Number)> decimal() {
  Text<digitCount(Number)> text;
  std::uint64_t rest = Number;
  for (std::size_t at = text.bytes.size(); at > 0; --at, rest /= 10) text.bytes[at - 1] = static_cast<char>('0' + rest % 10);
  return text;
}

template <std::size_t Before, std::size_t Middle, std::size_t After>
constexpr Text<Before - 1 + Middle + After - 1> join(const char (&before)[Before], const Text<Middle>& middle,
                                                     const char (&after)[After]) {
  Text<Before - 1 + Middle + After - 1> text;
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < Before; ++i) text.bytes[at++] = before[i];
  for (char c : middle.bytes) text.bytes[at++] = c;
  for (std::size_t i = 0; i + 1 < After; ++i) text.bytes[at++] = after[i];
  return text;
}

inline constexpr auto kValueTooLong = join("a value longer than ", decimal<kMaxStringLength>(), " bytes");

}  // namespace built_text

// In ascending order of number.
inline constexpr ErrorNumber kErrorNumbers[] = {
    {5, "BadRecordLength", "bad record length"},
    {7, "OutOfMemory", "out of memory"},
    {14, "OutOfStringSpace", "out of string space"},
    {15, "StringTooLong", built_text::kValueTooLong.view()},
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
