#pragma once
// Searches over a buffer's bytes, with the C library's fast forms where it
// has them.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace skeldarn {

// The last `byte` in [from, from + count), or nullptr.
inline const std::uint8_t* findLastByte(const std::uint8_t* from, std::uint8_t byte, std::size_t count) {
#if defined(__GLIBC__)
  return static_cast<const std::uint8_t*>(memrchr(from, byte, count));
#else
  for (std::size_t i = count; i > 0; --i) {
    if (from[i - 1] == byte) return from + i - 1;
  }
  return nullptr;
#endif
}

// The first place in [from, from + count) where `needle` stands, or nullptr.
inline const std::uint8_t* findBytes(const std::uint8_t* from, std::size_t count, const std::uint8_t* needle,
                                     std::size_t needleLength) {
#if defined(__GLIBC__)
  return static_cast<const std::uint8_t*>(memmem(from, count, needle, needleLength));
#else
  if (needleLength == 0) return from;
  const std::uint8_t* end = from + count;
  for (const std::uint8_t* at = from; static_cast<std::size_t>(end - at) >= needleLength; ++at) {
    at = static_cast<const std::uint8_t*>(std::memchr(at, needle[0], static_cast<std::size_t>(end - at)));
    if (!at || static_cast<std::size_t>(end - at) < needleLength) return nullptr;
    if (std::memcmp(at, needle, needleLength) == 0) return at;
  }
  return nullptr;
#endif
}

}  // namespace skeldarn
