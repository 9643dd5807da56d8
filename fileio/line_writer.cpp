#include "fileio/line_writer.h"

#include "fileio/number_text.h"

namespace skeldarn {

namespace {

void printNumberText(ChannelTable& channels, std::int16_t number, const NumberText& text) {
  FileChannel& channel = channels.openedChannel(number);
  channels.writeBytes(channel, reinterpret_cast<const std::uint8_t*>(text.bytes), text.length);
}

}  // namespace

void printText(ChannelTable& channels, std::int16_t number, const StringValue& text) {
  FileChannel& channel = channels.openedChannel(number);
  if (text.empty()) return;
  channels.writeBytes(channel, text.data(), text.length());
}

void printNumber(ChannelTable& channels, std::int16_t number, std::int16_t value) {
  printNumberText(channels, number, numberText(value));
}

void printNumber(ChannelTable& channels, std::int16_t number, std::int32_t value) {
  printNumberText(channels, number, numberText(value));
}

void endPrintLine(ChannelTable& channels, std::int16_t number) {
  static constexpr std::uint8_t kLineEnd[2] = {0x0D, 0x0A};
  FileChannel& channel = channels.openedChannel(number);
  channels.writeBytes(channel, kLineEnd, sizeof kLineEnd);
}

}  // namespace skeldarn
