#include "fileio/memory_reserve.h"

#include <array>
#include <cstdlib>
#include <new>

namespace skeldarn {

namespace {

// Blocks small enough to come from the heap itself: given back, they stay
// in the process for the next requests, where a larger block would go back
// to the system and have to be asked for again.
constexpr std::size_t kBlockSize = 64 * 1024;
// Raising a failure and writing its record: opening the error log (a
// directory listing among it), the texts of the record.
constexpr std::size_t kFailureBlocks = 1;
// Opening the activity log as the error log, and the time zone's rules on
// the first reading of the clock; the line and its record, built in up to
// four copies of its bytes as it grows.
constexpr std::size_t kRecordOverhead = 64 * 1024;
constexpr std::size_t kRecordCopies = 4;
constexpr std::size_t kMostRecordBlocks = 4;

struct Reserve {
  std::array<void*, kMostRecordBlocks> blocks{};
  std::size_t held = 0;
  std::size_t heldBytes = 0;

  // Whole blocks and, last, the rest of the bytes: a block larger than the
  // need would cost a page of its own at its end for nothing.
  bool hold(std::size_t bytes) noexcept {
    if (bytes > blocks.size() * kBlockSize) bytes = blocks.size() * kBlockSize;
    while (heldBytes < bytes) {
      const std::size_t size = bytes - heldBytes < kBlockSize ? bytes - heldBytes : kBlockSize;
      // Not new: that may throw to say no, and the exception itself needs
      // memory this very request did not find.
      void* block = std::malloc(size);
      if (!block) return false;
      blocks[held++] = block;
      heldBytes += size;
    }
    return true;
  }
  void release() noexcept {
    while (held > 0) std::free(blocks[--held]);
    heldBytes = 0;
  }
};

// One thread runs the program.
Reserve failureReserve;
Reserve recordReserve;
bool handlerSet = false;

void onMemoryShort() {
  // What was held for this moment goes first; then the request fails, and
  // the failure has the memory to travel and be recorded.
  releaseFailureReserve();
  throw std::bad_alloc();
}

}  // namespace

bool holdFailureReserve() noexcept {
  if (!failureReserve.hold(kFailureBlocks * kBlockSize)) return false;
  if (!handlerSet) {
    std::set_new_handler(onMemoryShort);
    handlerSet = true;
  }
  return true;
}

void releaseFailureReserve() noexcept {
  recordReserve.release();
  failureReserve.release();
}

bool holdRecordReserve(std::size_t recordBytes) noexcept {
  return recordReserve.hold(kRecordOverhead + kRecordCopies * recordBytes);
}

void releaseRecordReserve() noexcept { recordReserve.release(); }

}  // namespace skeldarn
