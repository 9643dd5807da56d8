#pragma once
// Shared helpers for tests: bytes written readably, and the error number a
// call raises.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "fileio/run_failure.h"
#include "fileio/string_value.h"

namespace skeldarn::testing {

// The error number the call raises, or nothing when it completes.
inline std::optional<int> errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunFailure& failure) {
    return failure.errorNumber();
  }
  return std::nullopt;
}

inline StringValue sv(std::string_view text) { return StringValue(text); }

inline std::string str(const StringValue& value) { return std::string(value.view()); }

// Bytes with control characters spelled out, for readable failure messages.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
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
