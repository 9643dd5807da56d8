#include "fileio/byte_search.h"

#include <algorithm>

// SSE2 is part of every x86-64 processor; AVX2 is asked for at run time.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <cpuid.h>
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

// Asked of the processor itself, with the fewest questions: the compiler's
// own check would survey every feature at each start, and each question
// costs an exit to the hypervisor on a virtual machine.
SearchWidth askProcessor() {
#if defined(SKELDARN_X86) && defined(__GNUC__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return SearchWidth::Sse2;
  __cpuid(1, eax, ebx, ecx, edx);
  // The system saves the AVX registers (OSXSAVE, then XCR0) and the processor has AVX.
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & kOsXsave) == 0 || (ecx & kAvx) == 0) return SearchWidth::Sse2;
  unsigned xcrLow = 0, xcrHigh = 0;
  __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  if ((xcrLow & 0x6) != 0x6) return SearchWidth::Sse2;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned kAvx2 = 1u << 5;
  return (ebx & kAvx2) ? SearchWidth::Avx2 : SearchWidth::Sse2;
#elif defined(SKELDARN_X86)
  return SearchWidth::Sse2;
#else
  return SearchWidth::Plain;
#endif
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
  return search<false>(from, from + (count - (length - 1)), 0);
}

const std::uint8_t* NeedleSearch::findUpTo(std::uint8_t stop, const std::uint8_t* from, std::size_t count) const {
  const std::size_t length = needle_.size();
  const std::size_t last = length == 0 ? 0 : length - 1;
  // A `stop` among the first bytes comes before any needle, which would
  // hold it otherwise. The search looks for the rest where it loads each
  // place's last byte: a `stop` there is marked at the place it ends.
  if (const void* early = std::memchr(from, stop, std::min(last, count))) {
    return static_cast<const std::uint8_t*>(early);
  }
  if (length < 2 || count < length) {
    const std::uint8_t* found = find(from, count);
    const void* stopAt = std::memchr(from, stop, found ? static_cast<std::size_t>(found - from) : count);
    return stopAt ? static_cast<const std::uint8_t*>(stopAt) : found;
  }
  return search<true>(from, from + (count - last), stop);
}

template <bool kStop>
const std::uint8_t* NeedleSearch::search(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const {
  switch (width_) {
    case SearchWidth::Avx2:
      return searchAvx2<kStop>(at, end, stop);
    case SearchWidth::Sse2:
      return searchSse2<kStop>(at, end, stop);
    case SearchWidth::Plain:
      break;
  }
  return searchPlain<kStop>(at, end, stop);
}

template <bool kStop>
const std::uint8_t* NeedleSearch::searchPlain(const std::uint8_t* at, const std::uint8_t* end,
                                              std::uint8_t stop) const {
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = needle_.size() - 1;
  for (; at < end; ++at) {
    if (kStop && at[last] == stop) return at + last;
    if (at[last] == needle[last] && at[rare_] == needle[rare_] && at[rarer_] == needle[rarer_] &&
        std::memcmp(at, needle, last) == 0) {
      return at;
    }
  }
  return nullptr;
}

#if defined(SKELDARN_X86)

namespace {

// The first of the places marked in `mask` (bit i for block + i) where
// the needle stands, or (with kStop) whose last byte is `stop`: then that
// byte.
template <bool kStop>
const std::uint8_t* firstMarked(const std::uint8_t* block, std::uint64_t mask, const std::uint8_t* needle,
                                std::size_t last, std::uint8_t stop) {
  for (; mask != 0; mask &= mask - 1) {
    const std::uint8_t* candidate = block + __builtin_ctzll(mask);
    if (kStop && candidate[last] == stop) return candidate + last;
    if (std::memcmp(candidate, needle, last) == 0) return candidate;
  }
  return nullptr;
}

inline __m128i load16(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline __m128i all16(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
__attribute__((target("avx2"), always_inline)) inline __m256i load32(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
__attribute__((target("avx2"), always_inline)) inline __m256i all32(std::uint8_t byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

// The places of a 16-byte block where the three bytes stand (or, with
// kStop, whose last byte is `stop`), as the bytes of a vector.
template <bool kStop>
inline __m128i marks16(const std::uint8_t* block, const std::uint8_t* needle, std::size_t rare, std::size_t rarer,
                       std::size_t last, std::uint8_t stop) {
  const __m128i tail = load16(block + last);
  __m128i marks = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load16(block + rare), all16(needle[rare])),
                                              _mm_cmpeq_epi8(load16(block + rarer), all16(needle[rarer]))),
                                _mm_cmpeq_epi8(tail, all16(needle[last])));
  if (kStop) marks = _mm_or_si128(marks, _mm_cmpeq_epi8(tail, all16(stop)));
  return marks;
}

// The same for a 32-byte block.
template <bool kStop>
__attribute__((target("avx2"), always_inline)) inline __m256i marks32(const std::uint8_t* block,
                                                                      const std::uint8_t* needle, std::size_t rare,
                                                                      std::size_t rarer, std::size_t last,
                                                                      std::uint8_t stop) {
  const __m256i tail = load32(block + last);
  __m256i marks = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(load32(block + rare), all32(needle[rare])),
                                                    _mm256_cmpeq_epi8(load32(block + rarer), all32(needle[rarer]))),
                                   _mm256_cmpeq_epi8(tail, all32(needle[last])));
  if (kStop) marks = _mm256_or_si256(marks, _mm256_cmpeq_epi8(tail, all32(stop)));
  return marks;
}

__attribute__((target("avx2"), always_inline)) inline std::uint64_t bits32(__m256i marks) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
}

}  // namespace

template <bool kStop>
const std::uint8_t* NeedleSearch::searchSse2(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const {
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = needle_.size() - 1;
  for (; end - at >= 16; at += 16) {
    const auto mask =
        static_cast<std::uint32_t>(_mm_movemask_epi8(marks16<kStop>(at, needle, rare_, rarer_, last, stop)));
    if (mask == 0) continue;
    if (const std::uint8_t* found = firstMarked<kStop>(at, mask, needle, last, stop)) return found;
  }
  return searchPlain<kStop>(at, end, stop);
}

template <bool kStop>
__attribute__((target("avx2"))) const std::uint8_t* NeedleSearch::searchAvx2(const std::uint8_t* at,
                                                                             const std::uint8_t* end,
                                                                             std::uint8_t stop) const {
  const std::uint8_t* needle = needle_.data();
  const std::size_t last = needle_.size() - 1;
  // Two blocks a step, one test for both while neither holds a mark.
  for (; end - at >= 64; at += 64) {
    const __m256i first = marks32<kStop>(at, needle, rare_, rarer_, last, stop);
    const __m256i second = marks32<kStop>(at + 32, needle, rare_, rarer_, last, stop);
    const __m256i either = _mm256_or_si256(first, second);
    if (_mm256_testz_si256(either, either)) continue;
    if (const std::uint8_t* found = firstMarked<kStop>(at, bits32(first) | bits32(second) << 32, needle, last, stop)) {
      return found;
    }
  }
  if (end - at >= 32) {
    const __m256i marks = marks32<kStop>(at, needle, rare_, rarer_, last, stop);
    if (const std::uint8_t* found = firstMarked<kStop>(at, bits32(marks), needle, last, stop)) return found;
    at += 32;
  }
  return searchSse2<kStop>(at, end, stop);
}

#else

template <bool kStop>
const std::uint8_t* NeedleSearch::searchSse2(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const {
  return searchPlain<kStop>(at, end, stop);
}
template <bool kStop>
const std::uint8_t* NeedleSearch::searchAvx2(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t stop) const {
  return searchPlain<kStop>(at, end, stop);
}

#endif

}  // namespace skeldarn
