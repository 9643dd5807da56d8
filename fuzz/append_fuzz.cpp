// Append's search for a Ctrl-Z over arbitrary file contents, checked against
// a plain model: the first 0x1A of the last 256 bytes, or the end; and
// whether a record written there starts a line of its own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/line_writer.h"
#include "fileio/text_bytes.h"
#include "fuzz_check.h"
#include "tests/fake_channel_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  std::size_t start = size < 256 ? 0 : size - 256;
  std::size_t writeAt = file.find(static_cast<char>(skeldarn::text::kCtrlZ), start);
  if (writeAt == std::string::npos) writeAt = size;
  bool midLine = writeAt > 0 && file[writeAt - 1] != '\r' && file[writeAt - 1] != '\n';
  const std::string record = (midLine ? "\r\n" : "") + std::string("#\r\n");
  std::string expected = file;
  expected.replace(writeAt, std::min(record.size(), size - writeAt), record);

  skeldarn::testing::FakeChannelSet set;
  set.openContent(4, file, skeldarn::OpenMode::Append, 128, "T.LST");
  skeldarn::FaultyOs& os = set.os;
  skeldarn::ChannelTable& table = set.table;
  std::size_t reads = 0;
  for (const auto& request : os.requests()) {
    if (request.kind != skeldarn::RequestKind::Read) continue;
    ++reads;
    // The window and the byte before it.
    if (request.asked != std::min<std::size_t>(size, 257)) skeldarn::fuzz::disagree("the search read a wrong size");
  }
  if (reads > 1) skeldarn::fuzz::disagree("the search took more than one read");
  skeldarn::printText(table, 4, skeldarn::StringValue("#"));
  skeldarn::endPrintLine(table, 4);
  table.closeChannel(4);
  if (set.fake.contents("T.LST") != expected) {
    skeldarn::fuzz::disagree("write landed elsewhere than offset " + std::to_string(writeAt));
  }
  return 0;
}
