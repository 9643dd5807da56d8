#pragma once
// The operating system this build runs on, for the program's entry point.

#include "platform/posix_os.h"

namespace skeldarn {

using SystemOs = PosixOs;

}  // namespace skeldarn
