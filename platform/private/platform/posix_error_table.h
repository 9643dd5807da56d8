#pragma once
// How an errno value becomes the DOS extended error code the file services
// expect. ENOENT gives "file not found"; name resolution decides between a
// missing file and a missing path.

#include <cstdint>

namespace skeldarn {

std::uint16_t dosCodeForErrno(int error);

}  // namespace skeldarn
