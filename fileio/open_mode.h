#pragma once
// The mode word of an open: mode flags in the high byte, the access asked of
// the operating system (plus one) and the sharing field in the low byte.

#include <cstdint>

namespace skeldarn {

enum class OpenMode : std::uint16_t {
  Input = 0x8101,
  Output = 0x8202,
  Append = 0x8803,
};

inline constexpr std::uint8_t kModeInput = 0x01;
inline constexpr std::uint8_t kModeOutput = 0x02;
inline constexpr std::uint8_t kModeAppend = 0x08;

inline constexpr std::uint8_t modeFlags(OpenMode mode) {
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(mode) >> 8);
}
inline constexpr std::uint8_t accessByte(OpenMode mode) {
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(mode) & 0xFF);
}

}  // namespace skeldarn
