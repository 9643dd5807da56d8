#include "fileio/device_name.h"

#include <array>

namespace skeldarn {

std::optional<DeviceName> deviceNameOf(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};
  if (name.size() < 5) return std::nullopt;
  char head[5];
  for (int i = 0; i < 5; ++i) {
    char c = name[static_cast<std::size_t>(i)];
    head[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (std::string_view(head, 5) == kNames[i]) return static_cast<DeviceName>(i);
  }
  return std::nullopt;
}

}  // namespace skeldarn
