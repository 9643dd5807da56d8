#include "fileio/channel_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/os_error_table.h"
#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"

namespace skeldarn {

namespace {

// One pass over the name, where find_first_of would search the set once
// for each of its bytes.
bool isRefusedInName(char c) { return c == '*' || c == '?' || c == '\0'; }

// The rules of an open that need no request of their own: openChannel and
// forecastOpen keep them through this one class, so a forecast cannot
// drift from the open. openChannel keeps them in its order: the name first,
// the device name once the channel is entered, the reached file once the
// system has opened it.
class OpenRules {
 public:
  // Forms the name: it goes to the system whole and as written, and the
  // system resolves it. Raises 64 for an empty name or one that holds a
  // wild card; a NUL would cut it short at the system, so it is as bad.
  OpenRules(const StringValue& name, OpenMode mode) : formed_(name.view()), mode_(mode) {
    if (formed_.empty() || std::any_of(formed_.begin(), formed_.end(), isRefusedInName)) raiseError(err::kBadFileName);
    device_ = deviceNameOf(formed_);
  }

  const std::string& formed() const { return formed_; }
  // The reserved device name the name is, if it is one.
  const std::optional<DeviceName>& device() const { return device_; }

  // Raises 54 for a device name the mode does not take.
  void checkDeviceName() const {
    if (device_ && !deviceAccepts(*device_, mode_)) raiseError(err::kBadFileMode);
  }

  // Raises 54 for Append on what the system opened as a character device:
  // a device has no end to add at.
  static void checkReached(OpenMode mode, ChannelKind kind) {
    if (kind == ChannelKind::CharDevice && (modeFlags(mode) & kModeAppend)) raiseError(err::kBadFileMode);
  }

 private:
  std::string formed_;
  OpenMode mode_;
  std::optional<DeviceName> device_;
};

bool inputRefused(const FileChannel& channel) { return channel.mode & (kModeOutput | kModeAppend); }

// The size of a file whose end only a read can find, and how much each of
// its reads asks for.
constexpr std::uint64_t kUnknownSize = UINT64_MAX;
constexpr std::size_t kUnsizedRead = 4096;

// The access of the mode word's low byte (1 read, 2 write, 3 both). Its
// sharing field is 0 in every mode, and no host of this program takes one.
FileAccess accessOf(OpenMode mode) { return static_cast<FileAccess>((accessByte(mode) & 0x03) - 1); }

}  // namespace

ChannelTable::ChannelTable(OsInterface& os, std::size_t readSize)
    : os_(os), readSize_(readSize) {}

std::int16_t ChannelTable::refusal(const OsResult& result) const {
  if (result.failed()) return errorNumberForOsCode(result.errorCode);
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
  try {
    OpenRules rules(name, mode);
    if (rules.device()) {
      forecast.deviceName = true;
      rules.checkDeviceName();
      return forecast;
    }
    forecast.lookup = os_.lookUpName(rules.formed());
    const NameLookup& found = forecast.lookup;
    if (found.errorCode) {
      forecast.errorNumber = errorNumberForOsCode(found.errorCode);
    } else if (modeFlags(mode) & kModeInput) {
      if (!found.exists) {
        forecast.errorNumber = err::kFileNotFound;
      } else if (found.readRefusal) {
        forecast.errorNumber = errorNumberForOsCode(found.readRefusal);
      }
    } else if (found.writeRefusal) {
      forecast.errorNumber = errorNumberForOsCode(found.writeRefusal);
    } else {
      // A writer's open makes a pseudo file (one of the kernel's own) a device.
      const bool device = found.charDevice || found.pseudoFile;
      OpenRules::checkReached(mode, device ? ChannelKind::CharDevice : ChannelKind::DiskFile);
    }
    // The lock is waited for once the system has opened the file; a writer
    // that waited in vain is refused.
    forecast.waitsForLock = found.exists && found.lockedByOther && !forecast.errorNumber;
    if (forecast.waitsForLock && !(modeFlags(mode) & kModeInput)) {
      forecast.errorNumber = errorNumberForOsCode(dos::kSharingViolation);
    }
  } catch (const RunFailure& refused) {
    forecast.errorNumber = refused.errorNumber();
  }
  return forecast;
}

void ChannelTable::openChannel(std::int16_t number, const StringValue& name, OpenMode mode,
                               std::int16_t recordLength) {
  const OpenRules rules(name, mode);
  const std::uint8_t flags = modeFlags(mode);
  // Input asks for a record length of 1 or more; the buffer's size is the
  // table's own. Output and Append take any.
  if ((flags & kModeInput) && recordLength < 1) raiseError(err::kBadRecordLength);
  if (findChannel(number)) raiseError(err::kChannelAlreadyOpen);

  FileChannel* channel = nullptr;
  try {
    auto record = spare_ ? std::move(spare_) : std::make_unique<FileChannel>();
    record->number = number;
    record->mode = flags;
    channels_.push_back(std::move(record));
    channel = channels_.back().get();
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }

  if (rules.device()) {
    try {
      rules.checkDeviceName();
    } catch (const RunFailure&) {
      takeOut(channel);
      throw;
    }
    channel->device = rules.device();
    return;
  }
  bool haveHandle = false;
  try {
    openOnSystem(*channel, rules.formed(), mode, haveHandle);
  } catch (...) {
    // A failed open leaves nothing behind: no channel, and no handle.
    std::unique_ptr<FileChannel> record = takeOut(channel);
    if (haveHandle) os_.closeFile(record->handle);
    throw;
  }
}

void ChannelTable::openOnSystem(FileChannel& channel, const std::string& name, OpenMode mode, bool& haveHandle) {
  const std::uint8_t flags = modeFlags(mode);
  OpenedFile opened = os_.openFile(name, accessOf(mode));
  if (refusal(opened) == err::kFileNotFound && !(flags & kModeInput)) opened = os_.createFile(name);
  channel.handle = static_cast<std::uint16_t>(granted(opened));
  haveHandle = true;
  if (!(flags & kModeInput)) unflushed_ = true;
  channel.kind = opened.charDevice ? ChannelKind::CharDevice : ChannelKind::DiskFile;

  if (flags & kModeOutput) {
    granted(os_.seekFile(channel.handle, 0, SeekOrigin::Start));
    granted(os_.writeFile(channel.handle, nullptr, 0));
  } else if (flags & kModeAppend) {
    placeAppendPointer(channel);
  } else {
    startInput(channel);
  }
}

namespace {

void allocateBuffer(ReadBuffer& buffer, std::size_t capacity) {
  try {
    buffer.allocate(capacity);
  } catch (const std::bad_alloc&) {
    raiseError(err::kOutOfMemory);
  }
}

}  // namespace

void ChannelTable::startInput(FileChannel& channel) {
  if (channel.kind == ChannelKind::CharDevice) {
    allocateBuffer(channel.buffer, 1);  // a device is read a byte at a time
    granted(os_.seekFile(channel.handle, 0, SeekOrigin::Start));
    return;
  }
  channel.sizeAtOpen = granted(os_.seekFile(channel.handle, 0, SeekOrigin::End));
  // A file that reports no size may hold data all the same (the system's
  // own files, as in /proc): it is read, a page at a time, until a read
  // gives nothing.
  const bool unsized = channel.sizeAtOpen == 0;
  // A file smaller than a read gets a buffer of its size.
  allocateBuffer(channel.buffer, unsized ? std::min(kUnsizedRead, readSize_)
                                         : static_cast<std::size_t>(std::min<std::uint64_t>(channel.sizeAtOpen, readSize_)));
  channel.tailStart = channel.sizeAtOpen;
  // The first read will not reach the end: keep the end as it stands now.
  if (channel.sizeAtOpen > channel.buffer.capacity()) keepTail(channel);
  granted(os_.seekFile(channel.handle, 0, SeekOrigin::Start));
  if (unsized) channel.sizeAtOpen = channel.tailStart = kUnknownSize;
  fill(channel);
  // A first read that came back short (a network file system may do so)
  // did not reach it either; nothing has been appended yet.
  if (channel.tailStart == channel.sizeAtOpen && channel.sizeAtOpen != kUnknownSize &&
      channel.buffer.endOffset() < channel.sizeAtOpen) {
    keepTail(channel);
    granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(channel.buffer.endOffset()), SeekOrigin::Start));
  }
}

void ChannelTable::keepTail(FileChannel& channel) {
  std::uint64_t start = channel.sizeAtOpen > kCtrlZSearch ? channel.sizeAtOpen - kCtrlZSearch : 0;
  granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(start), SeekOrigin::Start));
  std::uint64_t got = granted(
      os_.readFile(channel.handle, channel.tailAtOpen.data(), static_cast<std::size_t>(channel.sizeAtOpen - start)));
  channel.tailStart = start;
  channel.sizeAtOpen = start + got;  // shorter only when the file shrank meanwhile
}

void ChannelTable::placeAppendPointer(FileChannel& channel) {
  std::uint64_t size = granted(os_.seekFile(channel.handle, 0, SeekOrigin::End));
  OpenRules::checkReached(OpenMode::Append, channel.kind);
  if (size == 0) return;  // nothing to cover: the writes go to the end
  // The last kCtrlZSearch bytes in one request, and the byte before them,
  // which tells whether a record written there starts a line of its own.
  std::uint8_t window[kCtrlZSearch + 1];
  std::uint64_t start = size > kCtrlZSearch ? size - kCtrlZSearch - 1 : 0;
  granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(start), SeekOrigin::Start));
  auto got = static_cast<std::size_t>(
      granted(os_.readFile(channel.handle, window, static_cast<std::size_t>(size - start))));
  std::size_t searchFrom = size > kCtrlZSearch ? 1 : 0;
  std::size_t at = got;  // shorter than asked only when the file shrank meanwhile
  if (searchFrom < got) {
    const void* ctrlZ = std::memchr(window + searchFrom, text::kCtrlZ, got - searchFrom);
    if (ctrlZ) at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - window);
  }
  channel.midLine = at > 0 && window[at - 1] != text::kReturn && window[at - 1] != text::kLineFeed;
  // A Ctrl-Z to cover is written over where it stands. Otherwise the writes
  // go to the end as the file stands when each is made: a program that
  // cuts the file without a lock meanwhile (logrotate's copytruncate) then
  // leaves no hole below the record.
  if (at < got) {
    granted(os_.seekFile(channel.handle, static_cast<std::int64_t>(start + at), SeekOrigin::Start));
  } else {
    granted(os_.seekFile(channel.handle, 0, SeekOrigin::End));
  }
}

void ChannelTable::closeChannel(std::int16_t number) {
  FileChannel* found = findChannel(number);
  if (!found) return;
  std::unique_ptr<FileChannel> channel = takeOut(found);
  if (!channel->hasHandle()) return;
  // The channel is closed whatever fails; the last failing request counts.
  std::int16_t failure = 0;
  if (channel->mode & kModeOutput) {
    unflushed_ = true;
    failure = refusal(os_.writeFile(channel->handle, nullptr, 0));
  }
  if (std::int16_t closing = refusal(os_.closeFile(channel->handle))) failure = closing;
  keepAsSpare(std::move(channel));
  if (failure) raiseError(failure);
}

void ChannelTable::keepAsSpare(std::unique_ptr<FileChannel> channel) {
  // All of it starts anew (its read buffer goes now), but the storage of
  // its record serves the next one.
  std::vector<std::uint8_t> record = std::move(channel->record);
  record.clear();
  *channel = FileChannel{};
  channel->record = std::move(record);
  spare_ = std::move(channel);
}

void ChannelTable::closeAllChannels() {
  while (!channels_.empty()) closeChannel(channels_.back()->number);
}

void ChannelTable::flushWrittenFiles() {
  if (!unflushed_) return;
  unflushed_ = false;
  if (granted(os_.flushWrittenFiles()) != 0) raiseError(err::kDiskFull);
}

void ChannelTable::fill(FileChannel& channel) {
  ReadBuffer& buffer = channel.buffer;
  buffer.restart();
  if (channel.kind == ChannelKind::CharDevice) {
    // No read-ahead on a device: one byte when its input has not ended.
    if (granted(os_.inputEnded(channel.handle))) return;
    buffer.noteRead(static_cast<std::size_t>(granted(os_.readFile(channel.handle, buffer.space(), 1))));
    return;
  }
  std::uint64_t from = buffer.endOffset();
  if (from >= channel.sizeAtOpen) return;  // the end of data, known without asking
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.room(), channel.sizeAtOpen - from));
  auto got = static_cast<std::size_t>(granted(os_.readFile(channel.handle, buffer.space(), want)));
  if (got == 0) channel.sizeAtOpen = from;  // the file shrank meanwhile
  // The end of the file as it stood at the open, whatever this run wrote
  // over it since.
  std::uint64_t to = from + got;
  if (to > channel.tailStart) {
    std::uint64_t overlap = std::max(from, channel.tailStart);
    std::memcpy(buffer.space() + (overlap - from), channel.tailAtOpen.data() + (overlap - channel.tailStart),
                static_cast<std::size_t>(to - overlap));
  }
  buffer.noteRead(got);
}

PeekResult ChannelTable::peekAfterBuffer(FileChannel& channel) {
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  if (channel.device) {
    if (*channel.device == DeviceName::Keyboard || isSerialPort(*channel.device)) return {};
    raiseError(err::kBadFileMode);
  }
  fill(channel);
  if (!channel.buffer.ready()) return {};
  return PeekResult{*channel.buffer.next(), channel.buffer.ready()};
}

PeekResult ChannelTable::readByte(FileChannel& channel) {
  PeekResult next = peekByte(channel);
  if (next.ready) channel.buffer.take();
  return next;
}

void ChannelTable::rewindInput(FileChannel& channel) {
  granted(os_.seekFile(channel.handle, 0, SeekOrigin::Start));
  channel.buffer.rewind();
}

std::int16_t ChannelTable::isAtEnd(std::int16_t number) {
  FileChannel& channel = openedChannel(number);
  if (channel.device) {
    if (isSerialPort(*channel.device)) return -1;  // no serial input on this platform
    raiseError(err::kBadFileMode);
  }
  if (channel.kind == ChannelKind::CharDevice) {
    if (channel.buffer.ready()) return 0;
    return granted(os_.inputEnded(channel.handle)) ? -1 : 0;
  }
  if (inputRefused(channel)) raiseError(err::kBadFileMode);
  PeekResult next = peekByte(channel);
  return (next.ready == 0 || next.byte == text::kCtrlZ) ? -1 : 0;
}

void ChannelTable::checkWritable(const FileChannel& channel) const {
  if ((channel.mode & kModeInput) || channel.device == DeviceName::Keyboard) raiseError(err::kBadFileMode);
}

void ChannelTable::writeBytes(FileChannel& channel, const std::uint8_t* bytes, std::size_t count) {
  checkWritable(channel);
  if (channel.device) {
    switch (*channel.device) {
      case DeviceName::Keyboard:
      case DeviceName::Null: return;
      case DeviceName::Screen:
      case DeviceName::Console:
        os_.writeScreen(std::string_view(reinterpret_cast<const char*>(bytes), count));
        return;
      default: raiseError(err::kDeviceUnavailable);  // no printer or serial port here
    }
  }
  unflushed_ = true;
  std::uint64_t taken = granted(os_.writeFile(channel.handle, bytes, count));
  if (taken < count) raiseError(channel.kind == ChannelKind::CharDevice ? err::kDeviceIoFailure : err::kDiskFull);
}

}  // namespace skeldarn
