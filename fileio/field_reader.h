#pragma once
// Fields and lines out of an input channel's bytes.

#include <cstdint>

#include "fileio/channel_table.h"
#include "fileio/string_value.h"

namespace skeldarn {

// The next field: up to a comma or a line end, or a quoted stretch that may
// hold both. Leading blanks are skipped; tabs and bare line feeds dropped.
StringValue readField(ChannelTable& channels, std::int16_t number);

// The next whole line, without its line end.
StringValue readLine(ChannelTable& channels, std::int16_t number);

}  // namespace skeldarn
