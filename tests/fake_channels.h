#pragma once
// A channel table over the in-memory operating system.

#include <gtest/gtest.h>

#include "fileio/channel_table.h"
#include "platform/fake_os.h"
#include "test_support.h"

namespace skeldarn::testing {

class FakeChannels : public ::testing::Test {
 protected:
  FakeOs os;
  ChannelTable table{os};

  void open(std::int16_t number, std::string_view name, OpenMode mode, std::int16_t recordLength = 128) {
    table.openChannel(number, StringValue(name), mode, recordLength);
  }
  std::optional<int> openError(std::int16_t number, std::string_view name, OpenMode mode,
                               std::int16_t recordLength = 128) {
    return errorOf([&] { open(number, name, mode, recordLength); });
  }
  void write(std::int16_t number, std::string_view bytes) {
    table.writeBytes(table.openedChannel(number), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // Takes every byte up to the end of data.
  std::string drain(std::int16_t number) {
    std::string bytes;
    FileChannel& channel = table.openedChannel(number);
    for (PeekResult next; (next = table.readByte(channel)).ready;) bytes.push_back(static_cast<char>(next.byte));
    return bytes;
  }
};

}  // namespace skeldarn::testing
