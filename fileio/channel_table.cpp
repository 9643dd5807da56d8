#include "fileio/channel_table.h"

#include <algorithm>
#include <new>

#include "fileio/os_error_table.h"
#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"
#include "platform/name_rules.h"

namespace skeldarn {

namespace {

constexpr std::size_t kMaxNameLength = 255;
// Append looks for a Ctrl-Z only this far back from the end.
constexpr std::uint64_t kCtrlZSearch = 256;

std::string formName(const StringValue& name) { return upperAscii(name.view().substr(0, kMaxNameLength)); }

bool inputRefused(const FileChannel& channel) { return channel.mode & (kModeOutput | kModeAppend); }

}  // namespace

ChannelTable::ChannelTable(OsInterface& os) : os_(os), osMajorVersion_(os.version() & 0xFF) {}

std::int16_t ChannelTable::refusal(const OsResult& result) const {
  if (result.hardwareCode >= 0) return errorNumberForHardwareCode(result.hardwareCode);
  if (result.failed) return errorNumberForOsCode(result.errorCode, osMajorVersion_);
  return 0;
}

std::uint64_t ChannelTable::granted(const OsResult& result) const {
  if (std::int16_t number = refusal(result)) raiseError(number);
  return result.value;
}

FileChannel* ChannelTable::findChannel(std::int16_t number) const {
  for (auto it = channels_.rbegin(); it != channels_.rend(); ++it) {
    if ((*it)->number == number) return it->get();
  }
  return nullptr;
}

FileChannel& ChannelTable::openedChannel(std::int16_t number) {
  FileChannel* channel = findChannel(number);
  if (!channel) raiseError(err::kChannelNotOpen);
  return *channel;
}

FileChannel& ChannelTable::inputChannel(std::int16_t number) {
  FileChannel& channel = openedChannel(number);
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  return channel;
}

std::unique_ptr<FileChannel> ChannelTable::takeOut(const FileChannel* target) {
  auto it = std::find_if(channels_.begin(), channels_.end(), [target](const auto& c) { return c.get() == target; });
  std::unique_ptr<FileChannel> taken = std::move(*it);
  channels_.erase(it);
  return taken;
}

OpenForecast ChannelTable::forecastOpen(const StringValue& name, OpenMode mode) {
  OpenForecast forecast;
  std::string formed = formName(name);
  if (formed.empty() || formed.find_first_of("*?") != std::string::npos) {
    forecast.errorNumber = err::kBadFileName;
    return forecast;
  }
  if (auto device = deviceNameOf(formed)) {
    forecast.deviceName = true;
    if (!deviceAccepts(*device, mode)) forecast.errorNumber = err::kBadFileMode;
    return forecast;
  }
  forecast.lookup = os_.lookUpName(formed);
  const NameLookup& found = forecast.lookup;
  if (found.errorCode) {
    forecast.errorNumber = errorNumberForOsCode(found.errorCode, osMajorVersion_);
  } else if (modeFlags(mode) & kModeInput) {
    if (!found.exists) forecast.errorNumber = err::kFileNotFound;
  } else if (found.writeRefusal) {
    forecast.errorNumber = errorNumberForOsCode(found.writeRefusal, osMajorVersion_);
  } else if (found.charDevice && (modeFlags(mode) & kModeAppend)) {
    forecast.errorNumber = err::kBadFileMode;  // Append finds no end on a device
  }
  return forecast;
}

void ChannelTable::openChannel(std::int16_t number, const StringValue& name, OpenMode mode,
                               std::int16_t recordLength) {
  std::string formed = formName(name);
  if (formed.empty() || formed.find_first_of("*?") != std::string::npos) raiseError(err::kBadFileName);
  const std::uint8_t flags = modeFlags(mode);
  if (flags & kModeInput) {
    if (recordLength < 1) raiseError(err::kBadRecordLength);
  } else {
    recordLength = 1;
  }
  if (findChannel(number)) raiseError(err::kChannelAlreadyOpen);

  FileChannel* channel = nullptr;
  try {
    auto record = std::make_unique<FileChannel>();
    record->buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(recordLength));
    record->number = number;
    record->mode = flags;
    record->recordLength = recordLength;
    channels_.push_back(std::move(record));
    channel = channels_.back().get();
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }

  if (auto device = deviceNameOf(formed)) {
    if (!deviceAccepts(*device, mode)) {
      takeOut(channel);
      raiseError(err::kBadFileMode);
    }
    channel->device = device;
    return;
  }
  bool haveHandle = false;
  try {
    openOnSystem(*channel, formed, mode, haveHandle);
  } catch (...) {
    // A failed open leaves nothing behind: no channel, and no handle.
    std::unique_ptr<FileChannel> record = takeOut(channel);
    if (haveHandle) os_.closeFile(record->handle);
    throw;
  }
}

void ChannelTable::openOnSystem(FileChannel& channel, const std::string& name, OpenMode mode, bool& haveHandle) {
  const std::uint8_t flags = modeFlags(mode);
  std::uint8_t request = accessByte(mode);
  std::uint8_t access = static_cast<std::uint8_t>((request & 0x03) - 1);
  std::uint8_t sharing = osMajorVersion_ < 3 ? 0 : (request & 0x70);
  OsResult opened = os_.openFile(name, static_cast<std::uint8_t>(access | sharing));
  if (refusal(opened) == err::kFileNotFound && !(flags & kModeInput)) opened = os_.createFile(name);
  channel.handle = static_cast<std::uint16_t>(granted(opened));
  haveHandle = true;

  std::uint64_t info = granted(os_.deviceInfo(channel.handle));
  channel.kind = (info & kDeviceInfoCharDevice) ? ChannelKind::CharDevice : ChannelKind::DiskFile;

  if (flags & kModeOutput) {
    granted(os_.seekFile(channel.handle, 0, SeekOrigin::Start));
    granted(os_.writeFile(channel.handle, nullptr, 0));
  } else if (flags & kModeAppend) {
    placeAppendPointer(channel);
  } else {
    granted(os_.seekFile(channel.handle, 0, SeekOrigin::Start));
    if (channel.kind == ChannelKind::CharDevice) {
      granted(os_.setRawTransfer(channel.handle));
    } else {
      channel.noteFilled(static_cast<std::uint16_t>(granted(
          os_.readFile(channel.handle, channel.buffer.get(), static_cast<std::size_t>(channel.recordLength)))));
    }
  }
}

void ChannelTable::placeAppendPointer(FileChannel& channel) {
  std::uint64_t size = granted(os_.seekFile(channel.handle, 0, SeekOrigin::End));
  if (channel.kind == ChannelKind::CharDevice) raiseError(err::kBadFileMode);
  std::uint64_t start = size < kCtrlZSearch ? 0 : size - kCtrlZSearch;
  std::uint64_t writeAt = size;
  if (start < size) {
    granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(start), SeekOrigin::Start));
    for (std::uint64_t offset = start; offset < size; ++offset) {
      std::uint8_t byte = 0;
      if (granted(os_.readFile(channel.handle, &byte, 1)) == 0) {
        writeAt = offset;  // the file got shorter meanwhile
        break;
      }
      if (byte == text::kCtrlZ) {
        writeAt = offset;
        break;
      }
    }
  }
  granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(writeAt), SeekOrigin::Start));
}

void ChannelTable::closeChannel(std::int16_t number) {
  FileChannel* found = findChannel(number);
  if (!found) return;
  std::unique_ptr<FileChannel> channel = takeOut(found);
  if (!channel->hasHandle()) return;
  // The channel is closed whatever fails; the last failing request counts.
  std::int16_t failure = 0;
  if (channel->mode & kModeOutput) failure = refusal(os_.writeFile(channel->handle, nullptr, 0));
  if (std::int16_t closing = refusal(os_.closeFile(channel->handle))) failure = closing;
  channel.reset();
  if (failure) raiseError(failure);
}

void ChannelTable::closeAllChannels() {
  while (!channels_.empty()) closeChannel(channels_.back()->number);
}

PeekResult ChannelTable::refill(FileChannel& channel) {
  if (channel.kind == ChannelKind::CharDevice) {
    // No read-ahead on a device: one byte when its input has not ended.
    channel.cursor = 0;
    channel.filled = 0;
    if (granted(os_.inputEnded(channel.handle))) return {};
    channel.noteFilled(static_cast<std::uint16_t>(granted(os_.readFile(channel.handle, channel.buffer.get(), 1))));
  } else {
    channel.position += channel.cursor;
    granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(channel.position), SeekOrigin::Start));
    channel.cursor = 0;
    channel.filled = 0;
    channel.noteFilled(static_cast<std::uint16_t>(granted(
        os_.readFile(channel.handle, channel.buffer.get(), static_cast<std::size_t>(channel.recordLength)))));
  }
  if (channel.filled == 0) return {};
  return PeekResult{channel.buffer[0], channel.filled};
}

PeekResult ChannelTable::peekAfterBuffer(FileChannel& channel) {
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  if (channel.device) {
    if (*channel.device == DeviceName::Keyboard || isSerialPort(*channel.device)) return {};
    raiseError(err::kBadFileMode);
  }
  return refill(channel);
}

PeekResult ChannelTable::readByte(FileChannel& channel) {
  PeekResult next = peekByte(channel);
  if (next.ready) ++channel.cursor;
  return next;
}

std::int16_t ChannelTable::isAtEnd(std::int16_t number) {
  FileChannel& channel = openedChannel(number);
  if (channel.device) {
    if (isSerialPort(*channel.device)) return -1;  // no serial input on this platform
    raiseError(err::kBadFileMode);
  }
  if (channel.kind == ChannelKind::CharDevice) {
    if (channel.cursor < channel.filled) return 0;
    return granted(os_.inputEnded(channel.handle)) ? -1 : 0;
  }
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  PeekResult next = peekByte(channel);
  return (next.ready == 0 || next.byte == text::kCtrlZ) ? -1 : 0;
}

void ChannelTable::writeBytes(FileChannel& channel, const std::uint8_t* bytes, std::size_t count) {
  if (channel.mode & kModeInput) raiseError(err::kBadFileMode);
  if (channel.device) {
    switch (*channel.device) {
      case DeviceName::Keyboard: raiseError(err::kBadFileMode);
      case DeviceName::Null: return;
      case DeviceName::Screen:
      case DeviceName::Console:
        os_.writeScreen(std::string_view(reinterpret_cast<const char*>(bytes), count));
        return;
      default: raiseError(err::kDeviceUnavailable);  // no printer or serial port here
    }
  }
  std::uint64_t taken = granted(os_.writeFile(channel.handle, bytes, count));
  if (taken < count) raiseError(channel.kind == ChannelKind::CharDevice ? err::kDeviceIoFailure : err::kDiskFull);
}

}  // namespace skeldarn
