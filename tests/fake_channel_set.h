#pragma once
// A channel table over the in-memory operating system, its requests logged
// and open to faults, with the few moves every test of the file services
// makes. Free of any test framework, so the
// fuzz targets and the benchmarks use it too.

#include <optional>
#include <string>
#include <string_view>

#include "fileio/channel_table.h"
#include "platform/fake_os.h"
#include "platform/faulty_os.h"
#include "tests/test_support.h"

namespace skeldarn::testing {

struct FakeChannelSet {
  // A small `readSize` makes a buffer's edge fall inside the lines.
  explicit FakeChannelSet(std::size_t readSize = kDiskReadSize) : table(os, readSize) {}

  FakeOs fake;  // the files
  FaultyOs os{fake};
  ChannelTable table;

  void open(std::int16_t number, std::string_view name, OpenMode mode, std::int16_t recordLength = 128) {
    table.openChannel(number, StringValue(name), mode, recordLength);
  }
  // Puts `contents` in a file of that name and opens it.
  FileChannel& openContent(std::int16_t number, std::string_view contents, OpenMode mode = OpenMode::Input,
                           std::int16_t recordLength = 128, std::string_view name = "IN") {
    fake.addFile(name, contents);
    open(number, name, mode, recordLength);
    return *table.findChannel(number);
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
