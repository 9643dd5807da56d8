#pragma once
// The open channels and everything done to one channel. All of the
// program's file requests are made here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fileio/file_channel.h"
#include "fileio/open_mode.h"
#include "fileio/string_value.h"
#include "platform/os_interface.h"

namespace skeldarn {

// How much an Input channel on a disk file asks for at a time: large enough
// that a large list costs few requests, small enough to stay in the cache
// while it is searched.
inline constexpr std::size_t kDiskReadSize = 256 * 1024;

// What an open of a name would meet, found without opening anything.
struct OpenForecast {
  std::int16_t errorNumber = 0;  // what the open would raise; 0 for none
  NameLookup lookup;             // where the name leads (empty for a device name)
  bool deviceName = false;       // a reserved device name such as NULL:
  // Another process holds the file locked: the open waits for it a bounded
  // time, and an Append is then refused (a reader reads all the same).
  bool waitsForLock = false;
};

class ChannelTable {
 public:
  // `readSize` is for tests that want a buffer's edge to fall inside a line.
  explicit ChannelTable(OsInterface& os, std::size_t readSize = kDiskReadSize);
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  FileChannel* findChannel(std::int16_t number) const;
  // The name forming, device rules and name resolution of openChannel, with
  // no request made. For Input it tells whether the file is there; for
  // Append whether it could be written or created.
  OpenForecast forecastOpen(const StringValue& name, OpenMode mode);
  void openChannel(std::int16_t number, const StringValue& name, OpenMode mode, std::int16_t recordLength);
  void closeChannel(std::int16_t number);
  // Closes every channel, the most recently opened first; stops at the first
  // that fails to close and raises its number.
  void closeAllChannels();
  // Puts what the channels wrote since the last flush on stable storage, the
  // new files' directory entries with it. A refusal raises its number; a
  // file that found no room raises 61, as a short write does. Asks nothing
  // when nothing was opened for writing since.
  void flushWrittenFiles();
  // -1 when the channel's data has ended, 0 when it has not. Takes no byte.
  std::int16_t isAtEnd(std::int16_t number);

  PeekResult peekByte(FileChannel& channel) {
    // Bytes are ever in the buffer only on a channel open for reading.
    if (std::size_t ready = channel.buffer.ready()) return PeekResult{*channel.buffer.next(), ready};
    return peekAfterBuffer(channel);
  }
  // The byte peekByte reports, taken; ready 0 at the end of data.
  PeekResult readByte(FileChannel& channel);
  // An Input channel on a disk file, to be read again from its start, as
  // the file stood at the open.
  void rewindInput(FileChannel& channel);
  // Hands the bytes to the system in one request.
  void writeBytes(FileChannel& channel, const std::uint8_t* bytes, std::size_t count);

  // The channel of that number, open for reading: 52 when none, 54 when it
  // is open for writing.
  FileChannel& inputChannel(std::int16_t number);
  // The channel of that number: 52 when none.
  FileChannel& openedChannel(std::int16_t number);
  // 54 when bytes cannot be written to the channel (Input mode, KYBD:).
  void checkWritable(const FileChannel& channel) const;

  bool empty() const { return channels_.empty(); }
  std::size_t size() const { return channels_.size(); }

 private:
  // The error number a refused request maps to; 0 when it was granted.
  std::int16_t refusal(const OsResult& result) const;
  // The value of a granted request; a refused one raises its number.
  std::uint64_t granted(const OsResult& result) const;
  void openOnSystem(FileChannel& channel, const std::string& name, OpenMode mode, bool& haveHandle);
  void startInput(FileChannel& channel);
  // Copies the file's last bytes, which an append may write over.
  void keepTail(FileChannel& channel);
  void placeAppendPointer(FileChannel& channel);
  std::unique_ptr<FileChannel> takeOut(const FileChannel* channel);
  void keepAsSpare(std::unique_ptr<FileChannel> channel);
  void fill(FileChannel& channel);
  PeekResult peekAfterBuffer(FileChannel& channel);

  OsInterface& os_;
  std::size_t readSize_;
  // A channel was opened for writing, or written, since the last flush.
  bool unflushed_ = false;
  // The most recently opened last; searches go from the back.
  std::vector<std::unique_ptr<FileChannel>> channels_;
  // A closed channel, ready to be opened again: a run opens and closes the
  // same two channels at every addition.
  std::unique_ptr<FileChannel> spare_;
};

}  // namespace skeldarn
