#pragma once
// How the program's DOS-style names are taken apart, shared by every layer
// and by the name policy (name_resolution.h): both \ and / separate, a
// letter and a colon lead a drive, and case is folded for a to z alone.

#include <string>
#include <string_view>
#include <vector>

namespace skeldarn {

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

inline bool isNameSeparator(char c) { return c == '/' || c == '\\'; }

inline bool hasDrivePrefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && upperAscii(name[0]) >= 'A' && upperAscii(name[0]) <= 'Z';
}

inline bool startsAtRoot(std::string_view name) { return !name.empty() && isNameSeparator(name[0]); }

// The components between separators; empty ones (doubled separators) drop.
inline std::vector<std::string> nameComponents(std::string_view name) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : name) {
    if (isNameSeparator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace skeldarn
