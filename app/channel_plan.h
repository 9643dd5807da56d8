#pragma once
// Which file a run keeps on which channel, and the record length every open
// passes.

#include <cstdint>

namespace skeldarn::channel {

inline constexpr std::int16_t kConfig = 1;
inline constexpr std::int16_t kSource = 2;
inline constexpr std::int16_t kMatchList = 3;
inline constexpr std::int16_t kTargetList = 4;
inline constexpr std::int16_t kActivityLog = 5;
inline constexpr std::int16_t kErrorLog = 7;

inline constexpr std::int16_t kRecordLength = 128;

}  // namespace skeldarn::channel
