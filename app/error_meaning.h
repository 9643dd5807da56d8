#pragma once
// What an error number means, in a few words, for the reports a person reads.

#include <cstdint>
#include <string_view>

namespace skeldarn {

std::string_view errorMeaning(std::int32_t number);

}  // namespace skeldarn
