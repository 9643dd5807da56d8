#pragma once
// How long a request waits for what another program holds, the same on
// every host: long enough for another run to write its record, short enough
// that no file or device holds a run for ever.

#include <chrono>

namespace skeldarn {

// A lock another run holds on a file, tried again every kLockRetry.
inline constexpr std::chrono::seconds kLockWait{10};
inline constexpr std::chrono::milliseconds kLockRetry{20};

// A device or pipe that gives nothing this long has ended.
inline constexpr std::chrono::milliseconds kDeviceWait{10000};

}  // namespace skeldarn
