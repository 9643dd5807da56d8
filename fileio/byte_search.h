#pragma once
// Searches over a buffer's bytes: the last of one byte, and every place of
// a short run of bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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

// How many places a search looks at in one step: one at a time, or with
// the processor's 16-byte (SSE2) or 32-byte (AVX2) registers.
enum class SearchWidth : std::uint8_t { Plain = 1, Sse2 = 16, Avx2 = 32 };

// The widest search this processor runs (asked once).
SearchWidth widestSearch();
// Every width this processor runs, narrowest first.
std::vector<SearchWidth> searchWidths();

// Finds a needle by three of its bytes at once: its last byte and the two
// least likely in text, so that lines that merely look alike (a list of
// numbered names, say) rarely need a comparison.
class NeedleSearch {
 public:
  // The widest search unless told otherwise (tests and benchmarks pick each).
  explicit NeedleSearch(std::string_view needle, SearchWidth width = widestSearch());

  std::size_t length() const { return needle_.size(); }
  SearchWidth width() const { return width_; }

  // The first place in [from, from + count) where the needle stands.
  const std::uint8_t* find(const std::uint8_t* from, std::size_t count) const;
  // The first place in [from, from + count) where the needle stands or the
  // byte `stop` does, whichever comes first, in one pass: a reader that
  // must stop at a byte need not look for it separately. The needle holds
  // no `stop` byte.
  const std::uint8_t* findUpTo(std::uint8_t stop, const std::uint8_t* from, std::size_t count) const;

 private:
  // The first place in [at, end) where the needle starts; with kStop, the
  // first `stop` from at + length - 1 on, when it comes first.
  template <bool kStop>
  const std::uint8_t* search(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const;
  template <bool kStop>
  const std::uint8_t* searchPlain(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const;
  template <bool kStop>
  const std::uint8_t* searchSse2(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const;
  template <bool kStop>
  const std::uint8_t* searchAvx2(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const;

  std::vector<std::uint8_t> needle_;
  // Where the two rarest bytes stand, before the last (the same place for
  // a needle of two bytes).
  std::size_t rare_ = 0;
  std::size_t rarer_ = 0;
  SearchWidth width_;
};

}  // namespace skeldarn
