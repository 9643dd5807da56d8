#pragma once
// The name policy over the host's file system: lstat and stat to look an
// entry up, a directory read to list one.

#include <string>
#include <string_view>

#include "platform/name_resolution.h"

namespace skeldarn {

ResolvedName resolveHostName(std::string_view name);
std::uint16_t otherHostSpellingsOf(const std::string& path);

}  // namespace skeldarn
