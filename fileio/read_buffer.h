#pragma once
// The read-ahead buffer of an Input channel and its bookkeeping: where the
// next byte stands, how much is filled, and where its first Ctrl-Z stands,
// so a reader can scan the ready bytes in place.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "fileio/text_bytes.h"

namespace skeldarn {

class ReadBuffer {
 public:
  // Where a buffer starts: the system copies a read several times faster
  // to a cache line's start than to the middle of one.
  static constexpr std::size_t kAlignment = 64;

  void allocate(std::size_t capacity) {
    // Not zeroed: only the bytes read are ever looked at, and untouched
    // pages cost nothing.
    bytes_.reset(static_cast<std::uint8_t*>(::operator new[](capacity, std::align_val_t{kAlignment})));
    capacity_ = capacity;
  }
  std::size_t capacity() const { return capacity_; }

  // The unread bytes: ready() of them from next() on.
  const std::uint8_t* next() const { return bytes_.get() + cursor_; }
  std::size_t ready() const { return filled_ - cursor_; }
  void take(std::size_t count = 1) { cursor_ += count; }
  // Moves to a byte of the buffer found by scanning from next().
  void takeTo(const std::uint8_t* at) { cursor_ = static_cast<std::size_t>(at - bytes_.get()); }

  // How many of the first `within` ready bytes (all of them by default)
  // come before the next Ctrl-Z. Looked for only when asked, no further
  // than asked, and only past what is already known. A quoted field takes
  // Ctrl-Z bytes as data, so the one found may lie behind: then look on
  // from the cursor.
  std::size_t beforeCtrlZ(std::size_t within = SIZE_MAX) {
    if (clearTo_ < cursor_) {
      clearTo_ = cursor_;
      ctrlZFound_ = false;
    }
    const std::size_t to = cursor_ + std::min(within, filled_ - cursor_);
    if (!ctrlZFound_ && clearTo_ < to) {
      const void* found = std::memchr(bytes_.get() + clearTo_, text::kCtrlZ, to - clearTo_);
      ctrlZFound_ = found != nullptr;
      clearTo_ = found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes_.get()) : to;
    }
    return std::min(clearTo_, to) - cursor_;
  }
  // Whether beforeCtrlZ() would have to look: a reader that searches the
  // ready bytes anyway may look for the Ctrl-Z in the same pass instead.
  bool ctrlZUnknown() const { return clearTo_ < cursor_ || (!ctrlZFound_ && clearTo_ < filled_); }
  // A Ctrl-Z at `at`, found by a reader that looked at every byte from
  // next() on.
  void noteCtrlZ(const std::uint8_t* at) {
    clearTo_ = static_cast<std::size_t>(at - bytes_.get());
    ctrlZFound_ = true;
  }

  // Starts the buffer again, empty, at the file offset just past its bytes.
  void restart() {
    position_ += filled_;
    cursor_ = filled_ = clearTo_ = 0;
    ctrlZFound_ = false;
  }
  // Starts the buffer again, empty, at the file's start.
  void rewind() {
    position_ = filled_ = 0;
    restart();
  }
  // Where a read lands, and how much room it has.
  std::uint8_t* space() { return bytes_.get() + filled_; }
  std::size_t room() const { return capacity_ - filled_; }
  // `count` bytes were read into space().
  void noteRead(std::size_t count) { filled_ += count; }

  // The file offset of the first byte not yet in the buffer.
  std::uint64_t endOffset() const { return position_ + filled_; }

 private:
  struct AlignedDelete {
    void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{kAlignment}); }
  };
  std::unique_ptr<std::uint8_t[], AlignedDelete> bytes_;
  std::size_t capacity_ = 0;
  std::uint64_t position_ = 0;  // file offset of the buffer's first byte
  std::size_t cursor_ = 0;
  std::size_t filled_ = 0;
  // No Ctrl-Z in [cursor_, clearTo_), when clearTo_ is not behind the
  // cursor; and when ctrlZFound_, one at clearTo_.
  std::size_t clearTo_ = 0;
  bool ctrlZFound_ = false;
};

}  // namespace skeldarn
