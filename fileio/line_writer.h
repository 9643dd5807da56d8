#pragma once
// Print statements: text and number items, then one line end. A statement
// reaches the system as one write request when its line ends, so a record
// is never torn between requests nor glued to another run's record; an
// appended record whose file's last line lacks a line end starts with one.

#include <cstdint>

#include "fileio/channel_table.h"
#include "fileio/string_value.h"

namespace skeldarn {

void printText(ChannelTable& channels, std::int16_t number, const StringValue& text);
void printNumber(ChannelTable& channels, std::int16_t number, std::int16_t value);
void printNumber(ChannelTable& channels, std::int16_t number, std::int32_t value);
void endPrintLine(ChannelTable& channels, std::int16_t number);

}  // namespace skeldarn
