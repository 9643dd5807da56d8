/*
 * Turns bytes into text in which every byte outside printable ASCII becomes a braced tag, so that
 * differing line ends or stray bytes can be seen.
 */
#pragma once
// Bytes with control characters spelled out, for readable failure messages.

#include <cstdio>
#include <string>
#include <string_view>

namespace skeldarn::testing {

inline std::string shown(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    // Where char is signed, byte 0xE9 would otherwise widen to FFFFFFE9 and not give {E9}.
    auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\r': out += "{CR}"; break;
      case '\n': out += "{LF}"; break;
      case '\t': out += "{TAB}"; break;
      case 0x1A: out += "{^Z}"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          snprintf(hex, sizeof hex, "{%02X}", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

}  // namespace skeldarn::testing
