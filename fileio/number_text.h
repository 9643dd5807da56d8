#pragma once
// The form of every number written to a file: a blank or "-", the digits,
// one trailing blank. Built in a fixed work area; never fails.

#include <cstdint>
#include <string_view>

namespace skeldarn {

struct NumberText {
  char bytes[12];
  std::uint8_t length = 0;
  std::string_view view() const { return std::string_view(bytes, length); }
};

NumberText numberText(std::int16_t value);
NumberText numberText(std::int32_t value);

// The same without the trailing blank, as the fatal report shows numbers.
NumberText fatalNumberText(std::int32_t value);

}  // namespace skeldarn
