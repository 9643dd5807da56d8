#pragma once
// The files a flush puts on stable storage, alike on every host: a handle
// of its own on each file written since the last flush, so the flush still
// reaches it after its channels have closed; one per file, however many
// handles write it. With no handle to spare, the writer's own handle
// flushes as it closes instead. The host gives the file's identity, the
// duplicate and the flush.

#include <cstdint>
#include <optional>
#include <vector>

namespace skeldarn {

// A writer's part: whether its writes are held for the next flush already,
// and whether it must flush as it closes.
struct FlushMark {
  std::uint64_t round = 0;
  bool atClose = false;
};

template <class FileId, class Native>
class FlushHolds {
 public:
  // A handle that wrote since the last flush is held already: its next
  // writes ask nothing more.
  bool held(const FlushMark& mark) const { return mark.round == round_; }

  // Holds the file for the next flush. `duplicate(own)` makes a handle of
  // its own and says whether it could; a file the system cannot identify
  // is held by each of its handles.
  template <class Duplicate>
  void hold(FlushMark& mark, const std::optional<FileId>& id, Duplicate duplicate) {
    mark.round = round_;
    for (const Hold& known : holds_) {
      if (id && known.id == id) return;
    }
    Native own{};
    if (!duplicate(own)) {
      mark.atClose = true;
      return;
    }
    holds_.push_back(Hold{id, own});
  }

  // Hands each held file's own handle to `flush` (which closes it) and lets
  // them all go: the handles that write again are held anew.
  template <class Flush>
  void flushEach(Flush flush) {
    for (const Hold& known : holds_) flush(known.own);
    holds_.clear();
    ++round_;
  }

  // The handles still held, as the process ends.
  template <class Close>
  void closeEach(Close close) const {
    for (const Hold& known : holds_) close(known.own);
  }

 private:
  struct Hold {
    std::optional<FileId> id;
    Native own;
  };
  std::vector<Hold> holds_;
  // Counts the flushes; a mark from an earlier round is not held.
  std::uint64_t round_ = 1;
};

}  // namespace skeldarn
