#pragma once
// The texts of --help and --version.

#include <string_view>

namespace skeldarn {

std::string_view helpText();
std::string_view versionText();

}  // namespace skeldarn
