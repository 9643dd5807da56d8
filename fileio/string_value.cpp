#include "fileio/string_value.h"

#include <algorithm>
#include <new>

#include "fileio/run_failure.h"

namespace skeldarn {

namespace {
// How reading a long list line by line into one variable (as --check does;
// a run's scan compares in the buffer and makes no values) stays free of
// allocation: three places work together. A released value does not give its storage back but
// leaves it here (release); a reader starts each value in that storage
// (inRecycledStorage); and assigning the new line to the variable swaps
// storage with the old line, whose release puts it back here. So from the
// second line on, the same one or two areas go round and round. One thread
// runs the program; only areas up to kMostRecycled are kept, so memory stays
// bounded however long a line was.
std::uint8_t* recycledBytes = nullptr;
std::uint32_t recycledCapacity = 0;
constexpr std::uint32_t kMostRecycled = 4096;
constexpr std::size_t kFirstCapacity = 64;

std::uint8_t* allocate(std::size_t capacity) {
  auto* bytes = new (std::nothrow) std::uint8_t[capacity];
  if (!bytes) raiseError(err::kOutOfMemory);
  return bytes;
}
}  // namespace

void StringValue::raiseTooLong() { raiseError(err::kStringTooLong); }

void StringValue::release() noexcept {
  if (capacity_ <= kMostRecycled && capacity_ > recycledCapacity) {
    delete[] recycledBytes;
    recycledBytes = bytes_;
    recycledCapacity = capacity_;
  } else {
    delete[] bytes_;
  }
  bytes_ = nullptr;
  length_ = capacity_ = 0;
}

void StringValue::grow(std::size_t needed) {
  std::size_t capacity = std::min(std::max({needed, std::size_t{capacity_} * 2, kFirstCapacity}), kMaxStringLength);
  std::uint8_t* bytes = allocate(capacity);
  if (length_) std::memcpy(bytes, bytes_, length_);
  delete[] bytes_;
  bytes_ = bytes;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

StringValue StringValue::inRecycledStorage() {
  StringValue value;
  value.bytes_ = recycledBytes;
  value.capacity_ = recycledCapacity;
  recycledBytes = nullptr;
  recycledCapacity = 0;
  return value;
}

StringValue::StringValue(std::string_view text) {
  if (text.size() > kMaxStringLength) raiseError(err::kStringTooLong);
  if (text.empty()) return;
  bytes_ = allocate(text.size());
  capacity_ = length_ = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_, text.data(), text.size());
}

StringValue::StringValue(const StringValue& other) {
  if (other.empty()) return;
  bytes_ = allocate(other.length_);
  capacity_ = length_ = other.length_;
  std::memcpy(bytes_, other.bytes_, length_);
}

StringValue& StringValue::operator=(const StringValue& other) {
  if (this != &other) {
    StringValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void assignString(StringValue& variable, StringValue&& temporary) noexcept { variable = std::move(temporary); }

void assignString(StringValue& variable, const StringValue& borrowed) { variable = borrowed; }

StringValue concatStrings(const StringValue& left, const StringValue& right) {
  if (left.length() + right.length() > kMaxStringLength) raiseError(err::kStringTooLong);
  StringValue joined;
  joined.append(left.data(), left.length());
  joined.append(right.data(), right.length());
  return joined;
}

StringValue concatStrings(StringValue&& left, const StringValue& right) {
  StringValue joined(std::move(left));
  joined.append(right.data(), right.length());
  return joined;
}

StringOrder compareStrings(const StringValue& left, const StringValue& right) {
  std::size_t common = std::min(left.length(), right.length());
  int order = common ? std::memcmp(left.data(), right.data(), common) : 0;
  if (order == 0) {
    if (left.length() == right.length()) return StringOrder::Equal;
    return left.length() < right.length() ? StringOrder::Less : StringOrder::Greater;
  }
  return order < 0 ? StringOrder::Less : StringOrder::Greater;
}

}  // namespace skeldarn
