#include "fileio/byte_search.h"

namespace skeldarn {

namespace {

// How common a byte is in text, roughly: higher is more common. Blanks and
// lower-case letters by their English frequency, then punctuation, digits
// (0 the most common), capitals, and last everything else.
int commonness(std::uint8_t byte) {
  constexpr std::string_view kLetters = "etaoinshrdlcumwfgypbvkjxqz";
  if (byte == ' ') return 300;
  if (std::size_t at = kLetters.find(static_cast<char>(byte)); at != std::string_view::npos) {
    return 280 - static_cast<int>(at) * 3;
  }
  if (byte >= '0' && byte <= '9') return 170 - (byte - '0') * 3;
  if (std::string_view(".,-_:;/'\"()").find(static_cast<char>(byte)) != std::string_view::npos) return 190;
  if (byte >= 'A' && byte <= 'Z') return 120;
  return 10;
}

}  // namespace

NeedleSearch::NeedleSearch(std::string_view needle) : needle_(needle.begin(), needle.end()) {
  for (std::size_t i = 1; i + 1 < needle_.size(); ++i) {
    if (commonness(needle_[i]) < commonness(needle_[rare_])) rare_ = i;
  }
}

const std::uint8_t* NeedleSearch::find(const std::uint8_t* from, std::size_t count) const {
  const std::size_t length = needle_.size();
  if (length == 0) return from;
  if (count < length) return nullptr;
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = length - 1;
  if (last == 0) return static_cast<const std::uint8_t*>(std::memchr(from, needle[0], count));
  // Places where the needle could start: [from, end).
  const std::uint8_t* end = from + (count - last);
  const std::uint8_t* at = from;
#if defined(__SSE2__)
  const __m128i rareByte = _mm_set1_epi8(static_cast<char>(needle[rare_]));
  const __m128i lastByte = _mm_set1_epi8(static_cast<char>(needle[last]));
  for (; end - at >= 16; at += 16) {
    __m128i rare = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + rare_)), rareByte);
    __m128i tail = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last)), lastByte);
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(rare, tail))); mask != 0;
         mask &= mask - 1) {
      const std::uint8_t* candidate = at + __builtin_ctz(mask);
      if (std::memcmp(candidate, needle, last) == 0) return candidate;
    }
  }
#endif
  for (; at < end; ++at) {
    if (at[rare_] == needle[rare_] && at[last] == needle[last] && std::memcmp(at, needle, last) == 0) return at;
  }
  return nullptr;
}

}  // namespace skeldarn
