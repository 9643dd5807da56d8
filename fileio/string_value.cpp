#include "fileio/string_value.h"

#include <cstring>
#include <new>

#include "fileio/run_failure.h"

namespace skeldarn {

StringValue::StringValue(std::string_view text) {
  if (text.size() > maxStringLength) raiseError(err::kStringTooLong);
  try {
    bytes_.assign(text);
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }
}

StringValue::StringValue(const StringValue& other) {
  try {
    bytes_ = other.bytes_;
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }
}

StringValue& StringValue::operator=(const StringValue& other) {
  if (this != &other) {
    StringValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void StringValue::append(const std::uint8_t* bytes, std::size_t count) {
  if (count > maxStringLength - bytes_.size()) raiseError(err::kStringTooLong);
  try {
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }
}

void assignString(StringValue& variable, StringValue&& temporary) noexcept { variable = std::move(temporary); }

void assignString(StringValue& variable, const StringValue& borrowed) { variable = borrowed; }

StringValue concatStrings(const StringValue& left, const StringValue& right) {
  if (left.length() + right.length() > maxStringLength) raiseError(err::kStringTooLong);
  StringValue joined(left);
  joined.append(right.data(), right.length());
  return joined;
}

StringValue concatStrings(StringValue&& left, const StringValue& right) {
  StringValue joined(std::move(left));
  joined.append(right.data(), right.length());
  return joined;
}

StringOrder compareStrings(const StringValue& left, const StringValue& right) {
  std::size_t common = left.length() < right.length() ? left.length() : right.length();
  int order = common ? std::memcmp(left.data(), right.data(), common) : 0;
  if (order == 0) {
    if (left.length() == right.length()) return StringOrder::Equal;
    return left.length() < right.length() ? StringOrder::Less : StringOrder::Greater;
  }
  return order < 0 ? StringOrder::Less : StringOrder::Greater;
}

}  // namespace skeldarn
