#pragma once
// The words and the layout of the --check report: pieces of text any of its
// lines may use.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fileio/string_value.h"

namespace skeldarn {

// The report as it is built. Not a string stream: that would bring the
// whole of the C++ streams and locales into the program and slow every
// run's start.
struct ReportText {
  std::string text;
  ReportText& operator<<(std::string_view part) {
    text += part;
    return *this;
  }
  ReportText& operator<<(char c) {
    text += c;
    return *this;
  }
  template <class Number, class = std::enable_if_t<std::is_integral_v<Number>>>
  ReportText& operator<<(Number number) {
    text += std::to_string(number);
    return *this;
  }
};

// A value between double quotes, as shown_value.h shows bytes.
std::string quoted(const StringValue& value);

// "1 line", "2 lines".
std::string plural(std::size_t count, std::string_view one, std::string_view many);

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

// A warning as the report lists it, in lines of 80 columns where its words
// allow: broken at blanks, never within a quoted value, each line after
// the first indented under the text.
std::string listedWarning(std::string_view text);

// A wait in words: "about ten seconds".
std::string aboutWords(std::chrono::seconds wait);

}  // namespace skeldarn
