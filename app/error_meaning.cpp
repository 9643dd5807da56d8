#include "app/error_meaning.h"

#include "fileio/error_numbers.h"

namespace skeldarn {

std::string_view errorMeaning(std::int32_t number) {
  for (const ErrorNumber& row : kErrorNumbers) {
    if (row.number == number) return row.meaning;
  }
  return "unknown error";
}

}  // namespace skeldarn
