#include "fileio/line_writer.h"

#include "fileio/number_text.h"
#include "fileio/text_bytes.h"

namespace skeldarn {

namespace {

// Room for a line end before the record and one after it.
constexpr std::size_t kLineEndRoom = 4;

void addToRecord(ChannelTable& channels, FileChannel& channel, const std::uint8_t* bytes, std::size_t count) {
  channels.checkWritable(channel);
  std::vector<std::uint8_t>& record = channel.record;
  // Most records are one text and a line end: sized once, at their first
  // bytes, so they are not copied as they grow.
  if (record.empty()) record.reserve(count + kLineEndRoom);
  record.insert(record.end(), bytes, bytes + count);
}

void printNumberText(ChannelTable& channels, std::int16_t number, const NumberText& text) {
  FileChannel& channel = channels.openedChannel(number);
  addToRecord(channels, channel, reinterpret_cast<const std::uint8_t*>(text.bytes), text.length);
}

}  // namespace

void printText(ChannelTable& channels, std::int16_t number, const StringValue& text) {
  FileChannel& channel = channels.openedChannel(number);
  if (text.empty()) return;
  addToRecord(channels, channel, text.data(), text.length());
}

void printNumber(ChannelTable& channels, std::int16_t number, std::int16_t value) {
  printNumberText(channels, number, numberText(value));
}

void printNumber(ChannelTable& channels, std::int16_t number, std::int32_t value) {
  printNumberText(channels, number, numberText(value));
}

void endPrintLine(ChannelTable& channels, std::int16_t number) {
  static constexpr std::uint8_t kLineEnd[2] = {text::kReturn, text::kLineFeed};
  FileChannel& channel = channels.openedChannel(number);
  addToRecord(channels, channel, kLineEnd, sizeof kLineEnd);
  std::vector<std::uint8_t>& record = channel.record;
  if (channel.midLine) record.insert(record.begin(), kLineEnd, kLineEnd + sizeof kLineEnd);
  // Written from where it was built; the next record starts empty, whether
  // this one was taken or not.
  try {
    channels.writeBytes(channel, record.data(), record.size());
  } catch (...) {
    record.clear();
    throw;
  }
  record.clear();
  channel.midLine = false;
}

}  // namespace skeldarn
