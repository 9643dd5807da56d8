#pragma once
// The operating system this build runs on, for the program's entry point.

#ifdef _WIN32
#include "platform/win32_os.h"
#else
#include "platform/posix_os.h"
#endif

namespace skeldarn {

#ifdef _WIN32
using SystemOs = Win32Os;
#else
using SystemOs = PosixOs;
#endif

}  // namespace skeldarn
