#include "app/shown_value.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "fileio/text_bytes.h"

namespace skeldarn {

namespace {

// Whether the terminal's character set is UTF-8, as the locale names it
// (LC_ALL, else LC_CTYPE, else LANG, the first that is set).
bool localeIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string folded;
    for (const char* c = value; *c; ++c) {
      if (*c != '-') folded += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return folded.find("utf8") != std::string::npos;
  }
  return false;
}

// What the host said of its character set, when it knows better than the
// locale.
std::optional<bool> hostShowsUtf8;

bool showsUtf8() {
  static const bool byLocale = localeIsUtf8();
  return hostShowsUtf8.value_or(byLocale);
}

// Characters a terminal shows as nothing or as a blank: in a value they
// would hide why two values differ, so they are written as bytes.
bool looksLikeNothing(std::uint32_t code) {
  return code == 0xA0 || code == 0xAD || code == 0x61C || code == 0x115F || code == 0x1160 || code == 0x180E ||
         (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) ||
         (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0x3164 || code == 0xFEFF ||
         code == 0xFFA0 || (code >= 0xE0000 && code <= 0xE007F);
}

// The length of the printable UTF-8 character that `bytes` starts with; 0
// when they start with none (invalid or overlong UTF-8, a surrogate, a C1
// control, a character that looks like nothing).
std::size_t printableUtf8Length(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  // The lead byte gives the length and the top bits of the code point.
  const std::size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
  if (length == 0) return 0;
  std::uint32_t code = lead & (0x7Fu >> length);
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code <= 0x9F) return 0;  // C1 controls
  if (looksLikeNothing(code)) return 0;
  return length;
}

// Walks the bytes: `literal` gets each run that shows as it is, piece by
// piece, `escaped` each byte that does not, as its escape.
template <class Literal, class Escaped>
void showBytes(std::string_view bytes, Literal literal, Escaped escaped) {
  static const char kHex[] = "0123456789ABCDEF";
  const bool utf8 = showsUtf8();
  for (std::size_t at = 0; at < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : utf8 && byte >= 0x80 ? printableUtf8Length(bytes.substr(at)) : 0;
    if (length) {
      literal(bytes.substr(at, length));
      at += length;
      continue;
    }
    if (byte == text::kReturn) {
      escaped("\\r");
    } else if (byte == text::kLineFeed) {
      escaped("\\n");
    } else if (byte == text::kTab) {
      escaped("\\t");
    } else {
      const char hex[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
      escaped(std::string_view(hex, sizeof hex));
    }
    ++at;
  }
}

}  // namespace

void showUtf8AsCharacters(bool shown) { hostShowsUtf8 = shown; }

std::string quoted(std::string_view bytes) {
  std::string out;
  bool inQuotes = false;
  showBytes(
      bytes,
      [&](std::string_view part) {
        if (!inQuotes) out += '"';
        inQuotes = true;
        out += part == "\"" ? std::string_view("\"\"") : part;
      },
      [&](std::string_view escape) {
        if (inQuotes) out += '"';
        inQuotes = false;
        out += escape;
      });
  if (out.empty()) return "\"\"";
  if (inQuotes) out += '"';
  return out;
}

std::string shownInLine(std::string_view bytes) {
  std::string out;
  auto put = [&](std::string_view part) { out += part; };
  showBytes(bytes, put, put);
  return out;
}

}  // namespace skeldarn
