#include "fileio/device_name.h"

#include <array>

#include "platform/name_rules.h"

namespace skeldarn {

std::optional<DeviceName> deviceNameOf(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};
  // Every one of them ends in a colon: most names are no device at a look.
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (equalIgnoringCase(name.substr(0, 5), kNames[i])) return static_cast<DeviceName>(i);
  }
  return std::nullopt;
}

bool deviceAccepts(DeviceName device, OpenMode mode) {
  switch (mode) {
    case OpenMode::Input: return device == DeviceName::Keyboard || isSerialPort(device);
    case OpenMode::Output: return device != DeviceName::Keyboard;
    case OpenMode::Append: return false;
  }
  return false;
}

}  // namespace skeldarn
