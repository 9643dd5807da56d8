#include "fileio/field_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"

namespace skeldarn {

namespace {

using namespace text;
constexpr int kEnd = -1;

// Gathers a value through one fixed staging area; every move of the staged
// bytes into the value tests the length limit.
class ValueBuilder {
 public:
  void push(std::uint8_t byte) {
    if (staged_ == staging_.size()) flush();
    staging_[staged_++] = byte;
  }
  void append(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      if (staged_ == staging_.size()) flush();
      std::size_t part = std::min(count, staging_.size() - staged_);
      std::memcpy(staging_.data() + staged_, bytes, part);
      staged_ += part;
      bytes += part;
      count -= part;
    }
  }
  StringValue finish() {
    flush();
    return std::move(value_);
  }

 private:
  void flush() {
    if (staged_ == 0) return;
    value_.append(staging_.data(), staged_);
    staged_ = 0;
  }
  std::array<std::uint8_t, 256> staging_;
  std::size_t staged_ = 0;
  StringValue value_ = StringValue::inRecycledStorage();
};

// The next byte of a channel, looked at in its buffer; the table is asked
// only when the buffer is used up.
class ByteScanner {
 public:
  ByteScanner(ChannelTable& channels, FileChannel& channel) : channels_(channels), channel_(channel) {}
  int peek() {
    PeekResult next = channels_.peekByte(channel_);
    return next.ready ? next.byte : kEnd;
  }
  void take() { channel_.buffer.take(); }
  // Takes a line feed that directly follows a carriage return just taken.
  void takeLineFeedAfterReturn() {
    if (peek() == kLineFeed) take();
  }
  // The ready bytes from the next one on; refills first when none are left.
  std::size_t ready(const std::uint8_t*& bytes) {
    if (peek() == kEnd) return 0;
    bytes = channel_.buffer.next();
    return channel_.buffer.ready();
  }
  void takeMany(std::size_t count) { channel_.buffer.take(count); }
  // How many of the ready bytes come before the next Ctrl-Z.
  std::size_t beforeCtrlZ() { return channel_.buffer.beforeCtrlZ(); }

 private:
  ChannelTable& channels_;
  FileChannel& channel_;
};

}  // namespace

StringValue readField(ChannelTable& channels, std::int16_t number) {
  ByteScanner in(channels, channels.inputChannel(number));
  ValueBuilder value;
  int next = in.peek();
  while (next == kSpace) {
    in.take();
    next = in.peek();
  }
  if (next == kEnd || next == kCtrlZ) raiseError(err::kInputPastEnd);

  if (next == kQuote) {
    in.take();
    for (;;) {
      next = in.peek();
      if (next == kEnd) return value.finish();
      in.take();
      if (next == kQuote) break;
      value.push(static_cast<std::uint8_t>(next));
    }
    // After the closing quote: blanks, tabs and line feeds are skipped up to
    // the separator; anything else starts the next field.
    for (;;) {
      next = in.peek();
      if (next == kLineFeed || next == kSpace || next == kTab) {
        in.take();
      } else if (next == kComma) {
        in.take();
        break;
      } else if (next == kReturn) {
        in.take();
        in.takeLineFeedAfterReturn();
        break;
      } else {
        break;
      }
    }
    return value.finish();
  }

  for (;;) {
    next = in.peek();
    if (next == kEnd || next == kCtrlZ) break;
    in.take();
    if (next == kComma) break;
    if (next == kReturn) {
      in.takeLineFeedAfterReturn();
      break;
    }
    if (next == kLineFeed || next == kTab) continue;
    value.push(static_cast<std::uint8_t>(next));
  }
  return value.finish();
}

StringValue readLine(ChannelTable& channels, std::int16_t number) {
  ByteScanner in(channels, channels.inputChannel(number));
  ValueBuilder value;
  bool tookAny = false;
  const std::uint8_t* bytes = nullptr;
  while (std::size_t count = in.ready(bytes)) {
    // The line ends at a carriage return, its data at a Ctrl-Z before it.
    std::size_t data = in.beforeCtrlZ();
    auto* cr = static_cast<const std::uint8_t*>(std::memchr(bytes, kReturn, data));
    bool ctrlZ = !cr && data < count;
    std::size_t run = cr ? static_cast<std::size_t>(cr - bytes) : data;
    if (run) {
      value.append(bytes, run);
      in.takeMany(run);
      tookAny = true;
    }
    if (ctrlZ) break;
    if (!cr) continue;
    in.take();
    in.takeLineFeedAfterReturn();
    return value.finish();
  }
  if (!tookAny) raiseError(err::kInputPastEnd);
  return value.finish();
}

}  // namespace skeldarn
