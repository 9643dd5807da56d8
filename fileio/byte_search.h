#pragma once
// Searches over a buffer's bytes: the last of one byte, and every place of
// a short run of bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Finds a needle by two of its bytes at once, sixteen places at a time: its
// last byte and the one least likely in text, so that lines that merely
// look alike (a list of numbered names, say) rarely need a comparison.
class NeedleSearch {
 public:
  explicit NeedleSearch(std::string_view needle);

  std::size_t length() const { return needle_.size(); }

  // The first place in [from, from + count) where the needle stands.
  const std::uint8_t* find(const std::uint8_t* from, std::size_t count) const;

 private:
  std::vector<std::uint8_t> needle_;
  std::size_t rare_ = 0;  // where the rarest byte stands
};

}  // namespace skeldarn
