#pragma once
// The one text type: 0 to 32750 bytes of any value, length held with it, no
// terminator, no character set. Variables have value semantics.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skeldarn {

inline constexpr std::size_t maxStringLength = 32750;

class StringValue {
 public:
  StringValue() = default;
  // A fixed text of the program; every use yields a new value.
  explicit StringValue(std::string_view text);
  // Copying is the borrowed case: new storage, or error 7.
  StringValue(const StringValue& other);
  StringValue& operator=(const StringValue& other);
  // Moving is the temporary case: no copy, never fails.
  StringValue(StringValue&& other) noexcept = default;
  StringValue& operator=(StringValue&& other) noexcept = default;

  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }
  std::string_view view() const { return bytes_; }

  // Adds bytes at the end; 15 past the length limit, 7 without storage.
  void append(const std::uint8_t* bytes, std::size_t count);

  friend bool operator==(const StringValue& a, const StringValue& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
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
