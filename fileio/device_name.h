#pragma once
// The reserved device names: a name whose first five bytes, ignoring case,
// are one of these names a device, whatever follows the colon.

#include <optional>
#include <string_view>

#include "fileio/open_mode.h"

namespace skeldarn {

enum class DeviceName { Null, Keyboard, Screen, Console, Printer1, Printer2, Printer3, Com1, Com2, Com3, Com4 };

std::optional<DeviceName> deviceNameOf(std::string_view name);

inline bool isSerialPort(DeviceName device) { return device >= DeviceName::Com1; }

// Whether a device name may be opened in a mode: Input takes the keyboard
// and the serial ports, Output everything but the keyboard, and Append no
// device name at all.
bool deviceAccepts(DeviceName device, OpenMode mode);

}  // namespace skeldarn
