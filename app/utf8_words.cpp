/*
 * Turns wide command-line words into UTF-8, one code point at a time. utf8Of joins surrogate pairs
 * and replaces what names no character before it calls appendUtf8, which checks nothing itself and
 * relies on that.
 */
#include "app/utf8_words.h"

#include <cstdint>

namespace skeldarn {

namespace {

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+2014, an em dash, gives E2 80 94: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8Of(const wchar_t* word) {
  std::string out;
  for (const wchar_t* at = word; *at; ++at) {
    // 16 bits a unit on Windows; wider units stand for themselves.
    auto unit = static_cast<std::uint32_t>(*at);
    // Reading at[1] stays inside the word: at worst it is the terminating zero, which is no low
    // surrogate.
    if (isHighSurrogate(unit) && isLowSurrogate(static_cast<std::uint32_t>(at[1]))) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(at[1]) - 0xDC00);
      ++at;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit) || unit > 0x10FFFF) {
      unit = kReplacement;
    }
    appendUtf8(out, unit);
  }
  return out;
}

std::vector<std::string> utf8Words(int argc, const wchar_t* const* argv) {
  std::vector<std::string> words;
  // Stops at a null entry even when argc promises more.
  for (int i = 0; i < argc && argv[i]; ++i) words.push_back(utf8Of(argv[i]));
  return words;
}

}  // namespace skeldarn
