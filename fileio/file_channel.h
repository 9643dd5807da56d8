#pragma once
// One open channel: the file's handle and mode; for input, the read-ahead
// buffer the readers scan in place; for output, the record being printed.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fileio/device_name.h"
#include "fileio/read_buffer.h"

namespace skeldarn {

// What the handle of a channel reaches.
enum class ChannelKind : std::uint16_t { DiskFile, CharDevice };

// How many bytes at the end of a file an Append may write over (a Ctrl-Z
// found there is covered).
inline constexpr std::size_t kCtrlZSearch = 256;

struct FileChannel {
  std::int16_t number = 0;
  std::uint16_t handle = 0;
  ChannelKind kind = ChannelKind::DiskFile;
  // A reserved device name: the channel then has no handle.
  std::optional<DeviceName> device;
  std::uint8_t mode = 0;  // the mode word's high byte

  // Input on a disk file: what the file held when it was opened, so that
  // what this run appends to the same file is never read back. An append
  // writes only past the size or over the last kCtrlZSearch bytes, so those
  // are kept as they stood.
  ReadBuffer buffer;
  std::uint64_t sizeAtOpen = 0;
  std::uint64_t tailStart = 0;
  std::array<std::uint8_t, kCtrlZSearch> tailAtOpen{};

  // Output and Append: the print statement under way, written in one
  // request when its line ends; and whether the first record must begin a
  // line of its own because the file's last line has no line end.
  std::vector<std::uint8_t> record;
  bool midLine = false;

  bool hasHandle() const { return !device; }
};

// What peekByte reports: the next byte and how many bytes lie ready from it
// on in the buffer; ready 0 is the end of data.
struct PeekResult {
  std::uint8_t byte = 0;
  std::size_t ready = 0;
};

}  // namespace skeldarn
