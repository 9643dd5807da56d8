#include "fileio/byte_search.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SKELDARN_X86 1
#endif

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

SearchWidth askProcessor() {
#if defined(SKELDARN_X86) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SearchWidth::Avx2;
  if (__builtin_cpu_supports("sse2")) return SearchWidth::Sse2;
#endif
  return SearchWidth::Plain;
}

}  // namespace

SearchWidth widestSearch() {
  static const SearchWidth widest = askProcessor();
  return widest;
}

std::vector<SearchWidth> searchWidths() {
  std::vector<SearchWidth> widths;
  for (SearchWidth width : {SearchWidth::Plain, SearchWidth::Sse2, SearchWidth::Avx2}) {
    if (width <= widestSearch()) widths.push_back(width);
  }
  return widths;
}

NeedleSearch::NeedleSearch(std::string_view needle, SearchWidth width)
    : needle_(needle.begin(), needle.end()), width_(std::min(width, widestSearch())) {
  if (needle_.size() < 2) return;
  // The places before the last, rarest first; among equals the later, as
  // lines that look alike mostly differ towards their end.
  std::vector<std::size_t> places(needle_.size() - 1);
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = places.size() - 1 - i;
  std::stable_sort(places.begin(), places.end(),
                   [&](std::size_t a, std::size_t b) { return commonness(needle_[a]) < commonness(needle_[b]); });
  rare_ = places[0];
  rarer_ = places.size() > 1 ? places[1] : places[0];
}

const std::uint8_t* NeedleSearch::find(const std::uint8_t* from, std::size_t count) const {
  const std::size_t length = needle_.size();
  if (length == 0) return from;
  if (count < length) return nullptr;
  if (length == 1) return static_cast<const std::uint8_t*>(std::memchr(from, needle_[0], count));
  // Places where the needle could start: [from, end).
  const std::uint8_t* end = from + (count - (length - 1));
  switch (width_) {
    case SearchWidth::Avx2: return findAvx2(from, end);
    case SearchWidth::Sse2: return findSse2(from, end);
    case SearchWidth::Plain: break;
  }
  return findPlain(from, end);
}

const std::uint8_t* NeedleSearch::findPlain(const std::uint8_t* at, const std::uint8_t* end) const {
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = needle_.size() - 1;
  for (; at < end; ++at) {
    if (at[last] == needle[last] && at[rare_] == needle[rare_] && at[rarer_] == needle[rarer_] &&
        std::memcmp(at, needle, last) == 0) {
      return at;
    }
  }
  return nullptr;
}

#if defined(SKELDARN_X86)

__attribute__((target("sse2"))) const std::uint8_t* NeedleSearch::findSse2(const std::uint8_t* at,
                                                                         const std::uint8_t* end) const {
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = needle_.size() - 1;
  const __m128i rareByte = _mm_set1_epi8(static_cast<char>(needle[rare_]));
  const __m128i rarerByte = _mm_set1_epi8(static_cast<char>(needle[rarer_]));
  const __m128i lastByte = _mm_set1_epi8(static_cast<char>(needle[last]));
  for (; end - at >= 16; at += 16) {
    __m128i rare = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + rare_)), rareByte);
    __m128i rarer = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + rarer_)), rarerByte);
    __m128i tail = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last)), lastByte);
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(rare, rarer), tail)));
         mask != 0; mask &= mask - 1) {
      const std::uint8_t* candidate = at + __builtin_ctz(mask);
      if (std::memcmp(candidate, needle, last) == 0) return candidate;
    }
  }
  return findPlain(at, end);
}

// Where the 32 bytes from `at` equal `byte`.
__attribute__((target("avx2"), always_inline)) inline __m256i equal32(const std::uint8_t* at, std::uint8_t byte) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                           _mm256_set1_epi8(static_cast<char>(byte)));
}

// The places of a 32-byte block where the three bytes stand, as bits.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t candidates32(const std::uint8_t* block,
                                                                               const std::uint8_t* needle,
                                                                               std::size_t rare, std::size_t rarer,
                                                                               std::size_t last) {
  __m256i all = _mm256_and_si256(_mm256_and_si256(equal32(block + rare, needle[rare]), equal32(block + rarer, needle[rarer])),
                                 equal32(block + last, needle[last]));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(all));
}

__attribute__((target("avx2"))) const std::uint8_t* NeedleSearch::findAvx2(const std::uint8_t* at,
                                                                         const std::uint8_t* end) const {
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = needle_.size() - 1;
  auto firstEqual = [&](const std::uint8_t* block, std::uint64_t mask) -> const std::uint8_t* {
    for (; mask != 0; mask &= mask - 1) {
      const std::uint8_t* candidate = block + __builtin_ctzll(mask);
      if (std::memcmp(candidate, needle, last) == 0) return candidate;
    }
    return nullptr;
  };
  // Two blocks a step, one test for both while neither holds a candidate.
  for (; end - at >= 64; at += 64) {
    std::uint64_t mask = candidates32(at, needle, rare_, rarer_, last) |
                         std::uint64_t{candidates32(at + 32, needle, rare_, rarer_, last)} << 32;
    if (mask == 0) continue;
    if (const std::uint8_t* found = firstEqual(at, mask)) return found;
  }
  if (end - at >= 32) {
    if (const std::uint8_t* found = firstEqual(at, candidates32(at, needle, rare_, rarer_, last))) return found;
    at += 32;
  }
  return findSse2(at, end);
}

#else

const std::uint8_t* NeedleSearch::findSse2(const std::uint8_t* at, const std::uint8_t* end) const {
  return findPlain(at, end);
}
const std::uint8_t* NeedleSearch::findAvx2(const std::uint8_t* at, const std::uint8_t* end) const {
  return findPlain(at, end);
}

#endif

}  // namespace skeldarn
