// Append's search for a Ctrl-Z over arbitrary file contents, checked against
// a plain model: the first 0x1A of the last 256 bytes, or the end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/text_bytes.h"
#include "fuzz_check.h"
#include "tests/fake_channel_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  std::size_t start = size < 256 ? 0 : size - 256;
  std::size_t writeAt = file.find(static_cast<char>(skeldarn::text::kCtrlZ), start);
  if (writeAt == std::string::npos) writeAt = size;
  std::string expected = file;
  const std::string mark = "#\r\n";
  expected.replace(writeAt, std::min(mark.size(), size - writeAt), mark);

  skeldarn::testing::FakeChannelSet set;
  set.openContent(4, file, skeldarn::OpenMode::Append, 128, "T.LST");
  skeldarn::FakeOs& os = set.os;
  skeldarn::ChannelTable& table = set.table;
  std::size_t reads = 0;
  for (const auto& request : os.requests()) {
    if (request.kind != skeldarn::RequestKind::Read) continue;
    ++reads;
    if (request.asked != 1) skeldarn::fuzz::disagree("the search read more than one byte at a time");
  }
  if (reads > 256) skeldarn::fuzz::disagree("the search read more than 256 bytes");
  table.writeBytes(*table.findChannel(4), reinterpret_cast<const std::uint8_t*>(mark.data()), mark.size());
  table.closeChannel(4);
  if (os.contents("T.LST") != expected) {
    skeldarn::fuzz::disagree("write landed elsewhere than offset " + std::to_string(writeAt));
  }
  return 0;
}
