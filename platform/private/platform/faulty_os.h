#pragma once
// A layer over any operating system that logs every file request (kind,
// handle, size asked, size given, error), makes any of them fail on demand,
// and models what a power cut would leave of the files, the way an
// error-injecting test environment wraps the real one. Name lookups open
// nothing: they pass through, neither logged nor failed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/exited.h"
#include "platform/os_wrapper.h"
#include "platform/stored_files.h"

namespace skeldarn {

enum class RequestKind {
  Open,
  Create,
  Read,
  Write,
  Seek,
  Close,
  InputEnded,
  Flush,
};

const char* requestKindName(RequestKind kind);

struct Request {
  RequestKind kind;
  std::string name;  // open and create only
  std::uint16_t handle = 0;
  std::size_t asked = 0;  // bytes asked to read or write; seek offset
  std::size_t given = 0;  // bytes read or written; seek result
  std::uint16_t error = 0;
};

class FaultyOs : public OsWrapper {
 public:
  // The power cut is modelled when `target` can show its stored files.
  explicit FaultyOs(OsInterface& target);

  // --- faults ---
  // The nth request (1-based), counted over all requests or over one kind,
  // fails with `code` and has no effect (a failed close still releases its
  // handle, as POSIX close does).
  void failRequest(int nth, std::uint16_t code, std::optional<RequestKind> kind = std::nullopt);
  // The nth write request takes only `taken` bytes.
  void shortWrite(int nthWrite, std::size_t taken);
  // The nth read request of a disk file gives at most `given` bytes, as a
  // network file system may.
  void shortRead(int nthRead, std::size_t given);
  // After `bytes` more bytes have been written, every write is short.
  void diskFullAfter(std::size_t bytes);
  // The nth flush request finds no room for one file, as a disk that is
  // full by the time the data is written out does.
  void shortFlush(int nthFlush);
  // Opens beyond this many handles fail with too many open files.
  void limitHandles(int count);
  void clearFaults();

  // --- observation ---
  const std::vector<Request>& requests() const { return requests_; }
  std::size_t requestCount() const { return requests_.size(); }
  std::size_t requestCount(RequestKind kind) const;
  std::vector<std::size_t> readSizesGiven() const;
  std::vector<std::size_t> writeSizesAsked() const;
  void clearLog() { requests_.clear(); }
  // The log as text, one request a line; handy in a failing test's message.
  std::string describeRequests() const;
  // Handles opened through this layer and not closed.
  std::size_t openHandleCount() const { return handles_.size(); }

  // --- power cuts ---
  // What a power cut leaves of each disk file (by its exact path): every
  // content it may then hold, and nothing (no value) when it may be gone.
  // A file keeps what was flushed; of the writes since, any first few, each
  // whole, and a file created since its last flush may vanish. Empty when
  // the system beneath cannot show its files.
  using PowerCutOutcomes = std::map<std::string, std::vector<std::optional<std::string>>>;
  PowerCutOutcomes powerCutOutcomes() const;
  // Takes powerCutOutcomes() as the nth request (1-based; 0 before any)
  // completes, as though the power had gone then.
  void cutPowerAfter(std::size_t requests);
  const PowerCutOutcomes& outcomesAtPowerCut() const { return outcomesAtCut_; }

  // --- OsInterface ---
  OpenedFile openFile(std::string_view name, FileAccess access) override;
  OpenedFile createFile(std::string_view name) override;
  OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) override;
  OsResult closeFile(std::uint16_t handle) override;
  OsResult inputEnded(std::uint16_t handle) override;
  OsResult flushWrittenFiles() override;
  // Throws Exited: the process a test runs in goes on, whatever lies beneath.
  [[noreturn]] void exitProcess(int status) override;

 private:
  struct Fault {
    int nth;
    std::optional<RequestKind> kind;
    std::uint16_t code;
  };
  // A handle as this layer saw it opened, and where its writes land.
  struct OpenFile {
    std::string name;      // as opened
    std::string diskFile;  // its exact path, when the system beneath shows it
    FileAccess access = FileAccess::Read;
    bool device = false;
    std::size_t position = 0;
    // A move to the end itself sends the writes to the end as each finds it.
    bool appending = false;
  };
  // A write, or a cut when `cut` is set.
  struct Change {
    std::size_t offset;
    std::string bytes;
    bool cut;
  };
  // A file written or created since its last flush: what a power cut
  // cannot take (the contents as last flushed, and whether its directory
  // entry was), and the changes since, in order.
  struct Unflushed {
    std::string durable;
    std::vector<Change> changes;
    bool entryFlushed = true;
  };

  // Counts the request; the fault it meets, if any.
  std::optional<OsResult> faultFor(const Request& request);
  OsResult finish(Request& request, OsResult result);
  // The same for an open or a create, which keeps what it reached.
  OpenedFile finishOpen(Request& request, const OpenedFile& opened);
  OpenFile* openFileFor(std::uint16_t handle);
  // Takes a handle the system beneath gave on an open or create, or gives
  // it back when the handle limit is reached.
  OpenedFile admit(Request& request, const OpenedFile& opened, FileAccess access);
  // The key a file's changes are kept under: its exact path, or without
  // one the name it was opened by; empty for a device.
  std::string keyOf(const OpenFile& file) const;
  // What a file will hold until the power-cut model has seen it change.
  std::string currentContents(const std::string& key) const;
  // A change (a cut, or `bytes` at `offset`) that a power cut may lose
  // until the next flush; `durable` is what the file held before it.
  void noteChange(const std::string& key, std::string durable, std::optional<Change> change);

  const StoredFiles* files_;
  std::map<std::uint16_t, OpenFile> handles_;
  std::vector<Request> requests_;
  std::map<RequestKind, int> kindCounts_;
  std::vector<Fault> faults_;
  std::map<int, std::size_t> shortWrites_;
  std::map<int, std::size_t> shortReads_;
  std::vector<int> shortFlushes_;
  std::optional<std::size_t> diskRoom_;
  std::optional<int> handleLimit_;
  std::map<std::string, Unflushed> unflushed_;
  // The keys of the files in unflushed_ that the next flush is to write, in
  // the order they were first changed.
  std::vector<std::string> toFlush_;
  std::optional<std::size_t> powerCutAfter_;
  PowerCutOutcomes outcomesAtCut_;
};

}  // namespace skeldarn
