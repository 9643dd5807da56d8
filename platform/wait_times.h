#pragma once
// How long a request waits for what another program holds, the same on
// every host: long enough for another run to write its record, short enough
// that no file or device holds a run for ever.
//
// The build may set both waits (in whole seconds) for a test-only program
// whose tests would otherwise sit out the full waits; the program that is
// installed always takes the defaults.

#include <chrono>

#ifndef SKELDARN_LOCK_WAIT_SECONDS
#define SKELDARN_LOCK_WAIT_SECONDS 10
#endif
#ifndef SKELDARN_DEVICE_WAIT_SECONDS
#define SKELDARN_DEVICE_WAIT_SECONDS 10
#endif

namespace skeldarn {

// A lock another run holds on a file, tried again every kLockRetry.
inline constexpr std::chrono::seconds kLockWait{SKELDARN_LOCK_WAIT_SECONDS};
inline constexpr std::chrono::milliseconds kLockRetry{20};

// A device or pipe that gives nothing this long has ended.
inline constexpr std::chrono::milliseconds kDeviceWait{std::chrono::seconds(SKELDARN_DEVICE_WAIT_SECONDS)};

}  // namespace skeldarn
