#include "app/error_meaning.h"

#include <array>

#include "fileio/error_numbers.h"

namespace skeldarn {

namespace {
// The rows, copied when the program is built: the shared table itself is
// read only by the compiler, so no linker is left with an unused copy.
constexpr auto kRows = std::to_array(kErrorNumbers);
}  // namespace

std::string_view errorMeaning(std::int32_t number) {
  for (const ErrorNumber& row : kRows) {
    if (row.number == number) return row.meaning.view();
  }
  return "unknown error";
}

}  // namespace skeldarn
