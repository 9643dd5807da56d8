#pragma once
// Print statements: text and number items, then one line end. Every
// non-empty item is one write request, the line end one more.

#include <cstdint>

#include "fileio/channel_table.h"
#include "fileio/string_value.h"

namespace skeldarn {

void printText(ChannelTable& channels, std::int16_t number, const StringValue& text);
void printNumber(ChannelTable& channels, std::int16_t number, std::int16_t value);
void printNumber(ChannelTable& channels, std::int16_t number, std::int32_t value);
void endPrintLine(ChannelTable& channels, std::int16_t number);

}  // namespace skeldarn
