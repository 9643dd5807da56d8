#pragma once
// A table row's words as a test's name, for the rows CTest runs one by one:
// the words run together, each capitalised, a comma kept as "_".

#include <string>

namespace skeldarn::testing {

inline std::string caseName(const std::string& words) {
  std::string name;
  bool capital = true;
  for (char c : words) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) {
      if (c == ',') name += '_';
      capital = true;
    } else {
      name += capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      capital = false;
    }
  }
  return name;
}

}  // namespace skeldarn::testing
