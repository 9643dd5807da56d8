/*
 * Both integer widths pass through one 64-bit conversion, and only the printed form then gains its
 * closing blank.
 */
#include "fileio/number_text.h"

namespace skeldarn {

namespace {

NumberText signAndDigits(std::int64_t value) {
  NumberText text;
  text.bytes[text.length++] = value < 0 ? '-' : ' ';
  // Widened first, so the magnitude of -2147483648 is exact.
  std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  // Callers pass 32 bits at most, so ten digits suffice.
  char digits[10];
  int count = 0;
  // Lowest digit first, 120 giving 0, 2, 1, hence the reversed copy; testing last gives zero its
  // digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) text.bytes[text.length++] = digits[--count];
  return text;
}

NumberText withTrailingBlank(std::int64_t value) {
  NumberText text = signAndDigits(value);
  // For -2147483648 this fills the twelfth and last byte.
  text.bytes[text.length++] = ' ';
  return text;
}

}  // namespace

NumberText numberText(std::int16_t value) { return withTrailingBlank(value); }

NumberText numberText(std::int32_t value) { return withTrailingBlank(value); }

NumberText fatalNumberText(std::int32_t value) { return signAndDigits(value); }

}  // namespace skeldarn
