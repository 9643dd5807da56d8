#pragma once
// The one way a failure travels: an exception carrying the error number,
// thrown by raiseError alone and taken by the run's error trap.

#include <cstdint>
#include <exception>

namespace skeldarn {

class RunFailure : public std::exception {
 public:
  RunFailure(std::int16_t errorNumber, std::int32_t errorPlace) : errorNumber_(errorNumber), errorPlace_(errorPlace) {}
  std::int16_t errorNumber() const { return errorNumber_; }
  std::int32_t errorPlace() const { return errorPlace_; }
  const char* what() const noexcept override { return "run failure"; }

 private:
  std::int16_t errorNumber_;
  std::int32_t errorPlace_;
};

// Abandons the operation under way with this error number. The place of the
// failing call, as last marked with markErrorPlace, travels with it.
[[noreturn]] void raiseError(std::int16_t number);

// Names the call about to be made, so a failure inside it can say where it
// happened. 0 means no place is recorded.
void markErrorPlace(std::int32_t place);
std::int32_t currentErrorPlace();

// Error numbers the file services raise.
namespace err {
inline constexpr std::int16_t kBadRecordLength = 5;
inline constexpr std::int16_t kOutOfMemory = 7;
inline constexpr std::int16_t kStringTooLong = 15;
inline constexpr std::int16_t kChannelNotOpen = 52;
inline constexpr std::int16_t kFileNotFound = 53;
inline constexpr std::int16_t kBadFileMode = 54;
inline constexpr std::int16_t kChannelAlreadyOpen = 55;
inline constexpr std::int16_t kDeviceIoFailure = 57;
inline constexpr std::int16_t kDiskFull = 61;
inline constexpr std::int16_t kInputPastEnd = 62;
inline constexpr std::int16_t kBadFileName = 64;
inline constexpr std::int16_t kDeviceUnavailable = 68;
inline constexpr std::int16_t kInternalFailure = 241;
}  // namespace err

}  // namespace skeldarn
