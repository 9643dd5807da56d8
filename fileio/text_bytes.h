#pragma once
// The bytes that carry meaning in the system's text files.

#include <cstdint>

namespace skeldarn::text {

inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kReturn = 0x0D;
// The logical end of a file's data.
inline constexpr std::uint8_t kCtrlZ = 0x1A;
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::uint8_t kQuote = 0x22;
inline constexpr std::uint8_t kComma = 0x2C;

}  // namespace skeldarn::text
