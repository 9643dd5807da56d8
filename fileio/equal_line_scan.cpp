#include "fileio/equal_line_scan.h"

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "fileio/byte_search.h"
#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"

namespace skeldarn {

namespace {

using text::kCtrlZ;
using text::kLineFeed;
using text::kReturn;

// After a carriage return just taken: a line feed that follows it belongs
// to the same line end.
void takeLineFeedAfterReturn(ChannelTable& channels, FileChannel& channel) {
  PeekResult next = channels.peekByte(channel);
  if (next.ready && next.byte == kLineFeed) channel.buffer.take();
}

// Within [from, to), where `from` starts a line: does a line start at `at`?
bool startsLine(const std::uint8_t* from, const std::uint8_t* at) {
  if (at == from) return true;
  if (at[-1] == kReturn) return at[0] != kLineFeed;  // else the line feed ends the line before
  return at[-1] == kLineFeed && at - 1 > from && at[-2] == kReturn;
}

// The first line in [from, lastReturn] longer than the longest value: its
// start, or nullptr. Every line there ends at a carriage return, so only
// a stretch of more than kMaxStringLength bytes without one can hold it.
const std::uint8_t* firstTooLong(const std::uint8_t* from, const std::uint8_t* lastReturn) {
  const std::uint8_t* line = from;
  while (static_cast<std::size_t>(lastReturn - line) > kMaxStringLength) {
    const std::uint8_t* end = findLastByte(line, kReturn, kMaxStringLength + 1);
    if (!end) return line;
    line = end + 1;
    if (*line == kLineFeed) ++line;
  }
  return nullptr;
}

template <class Sight>
constexpr bool kSeesEveryLine = !std::is_same_v<Sight, NoLineSight>;

// The bytes of a line taken piece by piece, kept only for a sight that
// sees every line.
template <bool kKept>
struct LineCopy {
  void add(const std::uint8_t*, std::size_t) {}
};

template <>
struct LineCopy<true> {
  std::array<char, kMaxStringLength> bytes;  // a longer line raises first
  std::size_t length = 0;
  void add(const std::uint8_t* from, std::size_t count) {
    std::memcpy(bytes.data() + length, from, count);
    length += count;
  }
  std::string_view view() const { return {bytes.data(), length}; }
};

}  // namespace

EqualLineScan::EqualLineScan(const StringValue& value, SearchWidth width)
    : value_(value),
      search_(std::string(value.view()) + static_cast<char>(kReturn), width),
      canMatch_(value.view().find_first_of(std::string_view("\r\x1a", 2)) == std::string_view::npos) {}

bool EqualLineScan::findNext(ChannelTable& channels, std::int16_t number, NoLineSight sight) {
  return find(channels, number, sight);
}

bool EqualLineScan::findNext(ChannelTable& channels, std::int16_t number, LineSight& sight) {
  return find(channels, number, sight);
}

template <class Sight>
bool EqualLineScan::find(ChannelTable& channels, std::int16_t number, Sight& sight) {
  FileChannel& channel = channels.inputChannel(number);
  for (;;) {
    PeekResult next = channels.peekByte(channel);
    if (!next.ready) return false;
    if (next.byte == kCtrlZ) {
      // On a disk file a Ctrl-Z ends the data; a device's data ends only
      // when its input does, so there it is a line with nothing before its
      // end, as readLine would find it.
      if (channel.kind == ChannelKind::CharDevice) raiseError(err::kInputPastEnd);
      return false;
    }
    ReadBuffer& buffer = channel.buffer;
    const std::uint8_t* from = buffer.next();
    // Until the buffer has been looked at for a Ctrl-Z, the search looks
    // for one in the same pass over the bytes. One found first ends the
    // data there: the buffer is then taken again with that known. Lines
    // looked at one by one are looked at within the data alone.
    const bool lookForCtrlZ = !kSeesEveryLine<Sight> && canMatch_ && buffer.ctrlZUnknown();
    const std::size_t data = lookForCtrlZ ? buffer.ready() : buffer.beforeCtrlZ();
    const std::uint8_t* lastReturn = findLastByte(from, kReturn, data);
    if (!lastReturn) {
      if (takeLongLine(channels, channel, sight)) return true;
      continue;
    }
    // Every line of [from, lastReturn] lies whole in the buffer.
    const std::uint8_t* tooLong = firstTooLong(from, lastReturn);
    if (tooLong && lookForCtrlZ) {
      buffer.beforeCtrlZ();  // a Ctrl-Z may end the data before the line grows too long
      continue;
    }
    const std::uint8_t* limit = tooLong ? tooLong : lastReturn + 1;
    if constexpr (kSeesEveryLine<Sight>) {
      // Every line before `limit` ends in a carriage return there.
      for (const std::uint8_t* at = from; at < limit;) {
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(at, kReturn, static_cast<std::size_t>(limit - at)));
        const std::string_view line(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at));
        const bool equal = canMatch_ && line == value_.view();
        sight.line(line, equal);
        at = end + 1;
        if (equal) {
          buffer.takeTo(at);
          takeLineFeedAfterReturn(channels, channel);
          return true;
        }
        if (at < limit && *at == kLineFeed) ++at;
      }
    } else if (canMatch_) {
      bool endFound = false;
      for (const std::uint8_t* at = from; at < limit;) {
        const auto count = static_cast<std::size_t>(limit - at);
        const std::uint8_t* match = lookForCtrlZ ? search_.findUpTo(kCtrlZ, at, count) : search_.find(at, count);
        if (!match) break;
        if (*match == kCtrlZ) {
          buffer.noteCtrlZ(match);
          endFound = true;
          break;
        }
        if (startsLine(from, match)) {
          buffer.takeTo(match + search_.length());
          takeLineFeedAfterReturn(channels, channel);
          return true;
        }
        at = match + 1;
      }
      if (endFound) continue;
    }
    if (tooLong) {
      buffer.takeTo(tooLong);
      raiseError(err::kStringTooLong);
    }
    buffer.takeTo(lastReturn + 1);
    takeLineFeedAfterReturn(channels, channel);
  }
}

template <class Sight>
bool EqualLineScan::takeLongLine(ChannelTable& channels, FileChannel& channel, Sight& sight) {
  ReadBuffer& buffer = channel.buffer;
  LineCopy<kSeesEveryLine<Sight>> copy;
  std::size_t length = 0;
  bool equalSoFar = canMatch_;
  for (;;) {
    PeekResult next = channels.peekByte(channel);
    if (!next.ready || next.byte == kCtrlZ) break;  // the last line, without a line end
    const std::uint8_t* from = buffer.next();
    // The piece up to the carriage return, or a Ctrl-Z before it: looked
    // for no further, so the rest of the buffer is left to the search.
    const void* end = std::memchr(from, kReturn, buffer.ready());
    const std::size_t beforeReturn =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - from) : buffer.ready();
    const std::size_t data = buffer.beforeCtrlZ(beforeReturn);
    if (data < beforeReturn) end = nullptr;
    std::size_t piece = data;
    if (piece > kMaxStringLength - length) raiseError(err::kStringTooLong);
    if (equalSoFar) {
      equalSoFar = length + piece <= value_.length() && std::memcmp(value_.data() + length, from, piece) == 0;
    }
    copy.add(from, piece);
    length += piece;
    buffer.take(piece);
    if (end) {
      buffer.take();
      takeLineFeedAfterReturn(channels, channel);
      break;
    }
  }
  const bool equal = equalSoFar && length == value_.length();
  if constexpr (kSeesEveryLine<Sight>) sight.line(copy.view(), equal);
  return equal;
}

}  // namespace skeldarn
