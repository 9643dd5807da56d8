#pragma once
// The one text type: 0 to 32750 bytes of any value, length held with it, no
// terminator, no character set. Variables have value semantics.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace skeldarn {

inline constexpr std::size_t kMaxStringLength = 32750;

class StringValue {
 public:
  StringValue() = default;
  // A fixed text of the program; every use yields a new value.
  explicit StringValue(std::string_view text);
  // Copying is the borrowed case: new storage, or error 7.
  StringValue(const StringValue& other);
  StringValue& operator=(const StringValue& other);
  // Moving is the temporary case: no copy, never fails. The value moved
  // from takes over the storage the target held, to release it.
  StringValue(StringValue&& other) noexcept : bytes_(other.bytes_), length_(other.length_), capacity_(other.capacity_) {
    other.bytes_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  StringValue& operator=(StringValue&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~StringValue() {
    if (bytes_) release();
  }

  // An empty value that starts in storage a released value left behind, so
  // a value read again and again (the match list's lines) costs no
  // allocation per value.
  static StringValue inRecycledStorage();

  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const std::uint8_t* data() const { return bytes_; }
  std::string_view view() const { return std::string_view(reinterpret_cast<const char*>(bytes_), length_); }

  // Adds bytes at the end; 15 past the length limit, 7 without storage.
  void append(const std::uint8_t* bytes, std::size_t count) {
    if (count > kMaxStringLength - length_) raiseTooLong();
    if (length_ + count > capacity_) grow(length_ + count);
    if (count) std::memcpy(bytes_ + length_, bytes, count);
    length_ += static_cast<std::uint32_t>(count);
  }

  void append(std::string_view text) { append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

  // Storage for `capacity` bytes in all (up to the length limit), so that
  // appends up to it take none of their own; 7 without it.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }

  friend bool operator==(const StringValue& a, const StringValue& b) {
    return a.length_ == b.length_ && (a.length_ == 0 || std::memcmp(a.bytes_, b.bytes_, a.length_) == 0);
  }

 private:
  [[noreturn]] static void raiseTooLong();
  void grow(std::size_t needed);
  void release() noexcept;

  std::uint8_t* bytes_ = nullptr;
  std::uint32_t length_ = 0;
  std::uint32_t capacity_ = 0;
};

enum class StringOrder { Less = -1, Equal = 0, Greater = 1 };

// The variable takes a temporary without copying.
void assignString(StringValue& variable, StringValue&& temporary) noexcept;
// The variable takes a copy of a borrowed value; its old value goes only once
// the copy is in place. Assigning a variable to itself changes nothing.
void assignString(StringValue& variable, const StringValue& borrowed);

// The bytes of left followed by those of right, as a new temporary.
StringValue concatStrings(const StringValue& left, const StringValue& right);
// A temporary on the left is extended in place.
StringValue concatStrings(StringValue&& left, const StringValue& right);

// Byte by byte as unsigned numbers; on a common prefix the shorter is less.
StringOrder compareStrings(const StringValue& left, const StringValue& right);

}  // namespace skeldarn
