#pragma once
// The reserved device names: a name whose first five bytes, ignoring case,
// are one of these names a device, whatever follows the colon.

#include <optional>
#include <string_view>

namespace skeldarn {

enum class DeviceName { Null, Keyboard, Screen, Console, Printer1, Printer2, Printer3, Com1, Com2, Com3, Com4 };

std::optional<DeviceName> deviceNameOf(std::string_view name);

inline bool isSerialPort(DeviceName device) { return device >= DeviceName::Com1; }

}  // namespace skeldarn
