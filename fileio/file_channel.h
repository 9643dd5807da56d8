#pragma once
// One open channel: the file's handle, its mode and, for input, the
// read-ahead buffer that the readers scan in place.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "fileio/device_name.h"
#include "fileio/text_bytes.h"

namespace skeldarn {

// What the handle of a channel reaches.
enum class ChannelKind : std::uint16_t { DiskFile, CharDevice };

struct FileChannel {
  std::int16_t number = 0;
  std::uint16_t handle = 0;
  ChannelKind kind = ChannelKind::DiskFile;
  // A reserved device name: the channel then has no handle.
  std::optional<DeviceName> device;
  std::uint8_t mode = 0;             // the mode word's high byte
  std::uint64_t position = 0;        // Input: file offset of buffer[0]
  std::int16_t recordLength = 1;
  std::uint16_t cursor = 0;  // Input: next byte not yet taken
  std::uint16_t filled = 0;  // Input: valid bytes in the buffer
  std::unique_ptr<std::uint8_t[]> buffer;
  // Input: where the buffer's first Ctrl-Z stands (filled when it has none),
  // found once per fill so the line reader need not look for it per line.
  std::uint16_t ctrlZAt = 0;

  void noteFilled(std::uint16_t count) {
    filled = count;
    const void* ctrlZ = count ? std::memchr(buffer.get(), text::kCtrlZ, count) : nullptr;
    ctrlZAt = ctrlZ ? static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(ctrlZ) - buffer.get()) : count;
  }

  bool hasHandle() const { return !device; }
};

// What peekByte reports: the next byte and how many bytes lie ready from it
// on in the buffer (at buffer[cursor]); ready 0 is the end of data.
struct PeekResult {
  std::uint8_t byte = 0;
  std::uint16_t ready = 0;
};

}  // namespace skeldarn
