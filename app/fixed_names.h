#pragma once
// The names of the files a run finds by a fixed name in its working
// directory, each written here alone.

#include <string_view>

namespace skeldarn::fixedName {

inline constexpr std::string_view kConfig = "SKELDARN.CFG";
inline constexpr std::string_view kMatchList = "SKELDARN.DAT";
inline constexpr std::string_view kErrorLog = "SKELDARN.ERR";

}  // namespace skeldarn::fixedName
