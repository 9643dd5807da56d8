#include "fileio/channel_table.h"

#include <new>

#include "fileio/os_error_table.h"
#include "fileio/run_failure.h"

namespace skeldarn {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::uint8_t kCtrlZ = 0x1A;
// Append looks for a Ctrl-Z only this far back from the end.
constexpr std::uint64_t kCtrlZSearch = 256;

std::string formName(const StringValue& name) {
  std::string formed(name.view().substr(0, kMaxNameLength));
  for (char& c : formed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return formed;
}

bool inputRefused(const FileChannel& channel) { return channel.mode & (kModeOutput | kModeAppend); }

}  // namespace

ChannelTable::ChannelTable(OsInterface& os) : os_(os), osMajorVersion_(os.version() & 0xFF) {}

ChannelTable::~ChannelTable() {
  // Unlink iteratively, so a long table cannot overflow the stack.
  while (front_) front_ = std::move(front_->link);
}

std::uint64_t ChannelTable::checked(const OsResult& result) const {
  if (result.hardwareCode >= 0) raiseError(errorNumberForHardwareCode(result.hardwareCode));
  if (result.failed) raiseError(errorNumberForOsCode(result.errorCode, osMajorVersion_));
  return result.value;
}

FileChannel* ChannelTable::findChannel(std::int16_t number) const {
  for (FileChannel* channel = front_.get(); channel; channel = channel->link.get()) {
    if (channel->number == number) return channel;
  }
  return nullptr;
}

std::size_t ChannelTable::size() const {
  std::size_t count = 0;
  for (FileChannel* channel = front_.get(); channel; channel = channel->link.get()) ++count;
  return count;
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

std::unique_ptr<FileChannel> ChannelTable::unlink(FileChannel* target) {
  for (std::unique_ptr<FileChannel>* slot = &front_; *slot; slot = &(*slot)->link) {
    if (slot->get() == target) {
      std::unique_ptr<FileChannel> taken = std::move(*slot);
      *slot = std::move(taken->link);
      return taken;
    }
  }
  return nullptr;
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
    record->link = std::move(front_);
    front_ = std::move(record);
    channel = front_.get();
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }

  bool haveHandle = false;
  try {
    if (auto device = deviceNameOf(formed)) {
      bool accepted = false;
      if (flags & kModeInput) accepted = *device == DeviceName::Keyboard || isSerialPort(*device);
      if (flags & kModeOutput) accepted = *device != DeviceName::Keyboard;
      if (!accepted) raiseError(err::kBadFileMode);
      channel->kind = ChannelKind::Device;
      channel->device = device;
      return;
    }

    std::uint8_t request = accessByte(mode);
    std::uint8_t access = static_cast<std::uint8_t>((request & 0x03) - 1);
    std::uint8_t sharing = osMajorVersion_ < 3 ? 0 : (request & 0x70);
    OsResult opened = os_.openFile(formed, static_cast<std::uint8_t>(access | sharing));
    if (opened.failed && opened.hardwareCode < 0 &&
        errorNumberForOsCode(opened.errorCode, osMajorVersion_) == err::kFileNotFound && !(flags & kModeInput)) {
      opened = os_.createFile(formed);
    }
    channel->handle = static_cast<std::uint16_t>(checked(opened));
    haveHandle = true;

    std::uint64_t info = checked(os_.deviceInfo(channel->handle));
    channel->kind = (info & kDeviceInfoCharDevice) ? ChannelKind::CharDevice : ChannelKind::DiskFile;

    if (flags & kModeOutput) {
      checked(os_.seekFile(channel->handle, 0, SeekOrigin::Start));
      checked(os_.writeFile(channel->handle, nullptr, 0));
    } else if (flags & kModeAppend) {
      placeAppendPointer(*channel);
    } else {
      checked(os_.seekFile(channel->handle, 0, SeekOrigin::Start));
      if (channel->kind == ChannelKind::CharDevice) {
        checked(os_.setRawTransfer(channel->handle));
      } else {
        channel->noteFilled(static_cast<std::uint16_t>(
            checked(os_.readFile(channel->handle, channel->buffer.get(), static_cast<std::size_t>(recordLength)))));
      }
    }
  } catch (...) {
    // A failed open leaves nothing behind: no channel, and no handle.
    std::unique_ptr<FileChannel> record = unlink(channel);
    if (haveHandle) os_.closeFile(record->handle);
    throw;
  }
}

void ChannelTable::placeAppendPointer(FileChannel& channel) {
  std::uint64_t size = checked(os_.seekFile(channel.handle, 0, SeekOrigin::End));
  if (channel.kind == ChannelKind::CharDevice) raiseError(err::kBadFileMode);
  std::uint64_t start = size < kCtrlZSearch ? 0 : size - kCtrlZSearch;
  std::uint64_t writeAt = size;
  if (start < size) {
    checked(os_.seekFile(channel.handle, static_cast<std::int64_t>(start), SeekOrigin::Start));
    for (std::uint64_t offset = start; offset < size; ++offset) {
      std::uint8_t byte = 0;
      if (checked(os_.readFile(channel.handle, &byte, 1)) == 0) {
        writeAt = offset;  // the file got shorter meanwhile
        break;
      }
      if (byte == kCtrlZ) {
        writeAt = offset;
        break;
      }
    }
  }
  checked(os_.seekFile(channel.handle, static_cast<std::int64_t>(writeAt), SeekOrigin::Start));
}

void ChannelTable::closeChannel(std::int16_t number) {
  FileChannel* found = findChannel(number);
  if (!found) return;
  std::unique_ptr<FileChannel> channel = unlink(found);
  if (!channel->hasHandle()) return;
  std::int16_t failure = 0;
  if (channel->mode & kModeOutput) {
    try {
      checked(os_.writeFile(channel->handle, nullptr, 0));
    } catch (const RunFailure& cut) {
      failure = cut.errorNumber();
    }
  }
  try {
    checked(os_.closeFile(channel->handle));
  } catch (const RunFailure& close) {
    failure = close.errorNumber();
  }
  channel.reset();
  if (failure) raiseError(failure);
}

void ChannelTable::closeAllChannels() {
  while (front_) closeChannel(front_->number);
}

PeekResult ChannelTable::refill(FileChannel& channel) {
  if (channel.kind == ChannelKind::CharDevice) {
    // No read-ahead on a device: one byte when its input has not ended.
    channel.cursor = 0;
    channel.filled = 0;
    if (checked(os_.inputEnded(channel.handle))) return {};
    channel.noteFilled(static_cast<std::uint16_t>(checked(os_.readFile(channel.handle, channel.buffer.get(), 1))));
  } else {
    channel.position += channel.cursor;
    checked(os_.seekFile(channel.handle, static_cast<std::int64_t>(channel.position), SeekOrigin::Start));
    channel.cursor = 0;
    channel.filled = 0;
    channel.noteFilled(static_cast<std::uint16_t>(checked(
        os_.readFile(channel.handle, channel.buffer.get(), static_cast<std::size_t>(channel.recordLength)))));
  }
  if (channel.filled == 0) return {};
  return PeekResult{channel.buffer[0], channel.filled};
}

PeekResult ChannelTable::peekAfterBuffer(FileChannel& channel) {
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  if (channel.kind == ChannelKind::Device) {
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
  if (channel.kind == ChannelKind::Device) {
    if (isSerialPort(*channel.device)) return -1;  // no serial input on this platform
    raiseError(err::kBadFileMode);
  }
  if (channel.kind == ChannelKind::CharDevice) {
    if (channel.cursor < channel.filled) return 0;
    return checked(os_.inputEnded(channel.handle)) ? -1 : 0;
  }
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  PeekResult next = peekByte(channel);
  return (next.ready == 0 || next.byte == kCtrlZ) ? -1 : 0;
}

void ChannelTable::writeBytes(FileChannel& channel, const std::uint8_t* bytes, std::size_t count) {
  if (channel.mode & kModeInput) raiseError(err::kBadFileMode);
  if (channel.kind == ChannelKind::Device) {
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
  std::uint64_t taken = checked(os_.writeFile(channel.handle, bytes, count));
  if (taken < count) raiseError(channel.kind == ChannelKind::CharDevice ? err::kDeviceIoFailure : err::kDiskFull);
}

}  // namespace skeldarn
