#pragma once
// How a Win32 error code becomes the DOS extended error code the file
// services expect. Win32 kept the DOS numbering for codes 1 to 33, so those
// pass through; the later codes a Windows file system gives are folded into
// the nearest of those, and anything unknown is a general failure.

#include <cstdint>

namespace skeldarn {

std::uint16_t dosCodeForWin32Error(std::uint32_t error);

// A write that fails for lack of space is reported as a short write, which
// the file services turn into "disk full".
bool isDiskFullError(std::uint32_t error);

}  // namespace skeldarn
