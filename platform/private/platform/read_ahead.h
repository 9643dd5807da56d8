#pragma once
// What a handle keeps between its reads, alike on every host: the byte read
// ahead to learn whether a device's input has ended, which the next read
// gives first, and the lock a reader holds from its open until its first
// read. The host gives the read of one byte and the lock's release.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/os_interface.h"

namespace skeldarn {

class ReadAhead {
 public:
  // The byte read ahead, as a read of `count` bytes: true, with `given` set,
  // when there was one to give.
  bool givePending(std::uint8_t* buffer, std::size_t count, OsResult& given) {
    if (!pending_ || count == 0) return false;
    buffer[0] = *pending_;
    pending_.reset();
    given = OsResult::ok(1);
    return true;
  }

  // Whether the input has ended (value 1). `readOne(byte)` reads a byte and
  // gives the count read; a byte already read ahead says it has not, and
  // asking again takes nothing more.
  template <class ReadOne>
  OsResult inputEnded(ReadOne readOne) {
    if (pending_) return OsResult::ok(0);
    std::uint8_t byte = 0;
    OsResult got = readOne(byte);
    if (got.failed()) return got;
    if (got.value == 0) return OsResult::ok(1);
    pending_ = byte;
    return OsResult::ok(0);
  }

  // The reader took its lock with the open: the first read (or a close
  // before it) gives it back. That read takes all another run's append
  // could change (the whole of a small file, or the end of a large one);
  // what follows lies below the size the lock kept.
  void lockUntilFirstRead() { locked_ = true; }
  bool locked() const { return locked_; }
  template <class Release>
  void endLock(Release release) {
    if (!locked_) return;
    locked_ = false;
    release();
  }

 private:
  std::optional<std::uint8_t> pending_;
  bool locked_ = false;
};

}  // namespace skeldarn
