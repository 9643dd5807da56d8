#pragma once
// An operating system in memory, for tests: files and directories, character
// devices, a settable clock and a screen transcript. Every file request is
// logged (kind, handle, size asked, size given, error) and any of them can be
// made to fail on demand, the way an error-injecting test environment does.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/name_resolution.h"
#include "platform/os_interface.h"

namespace skeldarn {

enum class RequestKind {
  Open,
  Create,
  Read,
  Write,
  Seek,
  Close,
  DeviceInfo,
  RawTransfer,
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

class FakeOs : public OsInterface {
 public:
  // What the screen transcript holds for a clear.
  static constexpr const char* kClearMark = "<clear>";

  // Thrown by exitProcess, so a test can drive a whole run in-process.
  struct Exited {
    int status;
  };

  FakeOs();
  ~FakeOs() override;

  // --- the file system ---
  // Entries keep the case they are given, as on a POSIX disk; names are
  // found by the same policy as there. Paths use / or \ and are made with
  // the directories on the way, spelled as given.
  void addFile(std::string_view path, std::string_view contents);
  void addDirectory(std::string_view path);
  // A character device; reads yield `input` and then report the input ended.
  void addCharDevice(std::string_view path, std::string_view input = {});
  // A symbolic link; `target` is a host path, relative to the link's directory.
  void addLink(std::string_view path, std::string_view target);
  void setReadOnly(std::string_view path, bool readOnly = true);
  // Takes the entry the name leads to out of its directory.
  void remove(std::string_view path);
  // Another program cuts the file to `length` bytes with no lock and no
  // handle of this process's, as logrotate's copytruncate does.
  void cutFile(std::string_view path, std::size_t length = 0);
  // A directory that may be entered but not listed.
  void forbidListing(std::string_view path);
  // What lookUpName tells of a name, as the program forms it, beyond what
  // the tree holds (where links lead, owners, a refusing rule, a lock's
  // holder): `change` is applied to the tree's answer. Opens do not see it.
  void changeLookUp(std::string_view name, std::function<void(NameLookup&)> change);
  void setRunUser(const RunUser& user) { runUser_ = user; }
  // These find the name as the program would.
  bool exists(std::string_view path);
  bool isDirectory(std::string_view path);
  // Contents of a file (or everything written to a character device).
  std::string contents(std::string_view path);
  // The name a file was stored under, as it was created.
  std::string storedName(std::string_view path);
  // Every entry by its exact path: a file's contents, "-> target" for a
  // link, "<dir>" for a directory.
  std::map<std::string, std::string> folder() const;
  // How often a directory has been listed to find a name.
  int listings() const { return listings_; }

  // --- faults ---
  // The nth request (1-based), counted over all requests or over one kind,
  // fails with `code` and has no effect (a failed close still releases its
  // handle, as POSIX close does).
  void failRequest(int nth, std::uint16_t code, std::optional<RequestKind> kind = std::nullopt);
  // The nth write request takes only `taken` bytes.
  void shortWrite(int nthWrite, std::size_t taken);
  // The nth read request gives at most `given` bytes, as a network file
  // system may.
  void shortRead(int nthRead, std::size_t given);
  // After `bytes` more bytes have been written, every write is short.
  void diskFullAfter(std::size_t bytes);
  // The nth flush request finds no room for one file, as a disk that is
  // full by the time the data is written out does.
  void shortFlush(int nthFlush);
  // Opens beyond this many handles fail with too many open files.
  void limitHandles(int count);
  void setClock(const ClockReading& clock) { clock_ = clock; }
  // Without a screen, the screen's text stands for what reaches standard error.
  void setHasScreen(bool present) { hasScreen_ = present; }
  void clearFaults();

  // --- observation ---
  const std::vector<Request>& requests() const { return requests_; }
  std::size_t requestCount() const { return requests_.size(); }
  std::size_t requestCount(RequestKind kind) const;
  std::vector<std::size_t> readSizesGiven() const;
  std::vector<std::size_t> writeSizesAsked() const;
  void clearLog() { requests_.clear(); }
  std::size_t openHandleCount() const { return handles_.size(); }
  const std::string& screen() const { return screen_; }
  std::optional<int> exitStatus() const { return exitStatus_; }
  int clockReads() const { return clockReads_; }
  // The log as text, one request a line; handy in a failing test's message.
  std::string describeRequests() const;

  // --- power cuts ---
  // What a power cut leaves of each file (by its exact path, as folder()
  // gives it): every content it may then hold, and nothing (no value) when
  // it may be gone. A file keeps what was flushed; of the writes since, any
  // first few, each whole, and a file created since its last flush may
  // vanish.
  using PowerCutOutcomes = std::map<std::string, std::vector<std::optional<std::string>>>;
  PowerCutOutcomes powerCutOutcomes() const;
  // Takes powerCutOutcomes() as the nth request (1-based; 0 before any)
  // completes, as though the power had gone then.
  void cutPowerAfter(std::size_t requests);
  const PowerCutOutcomes& outcomesAtPowerCut() const { return outcomesAtCut_; }

  // --- OsInterface ---
  OsResult openFile(std::string_view name, FileAccess access) override;
  OsResult createFile(std::string_view name) override;
  OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) override;
  OsResult closeFile(std::uint16_t handle) override;
  OsResult deviceInfo(std::uint16_t handle) override;
  OsResult setRawTransfer(std::uint16_t handle) override;
  OsResult inputEnded(std::uint16_t handle) override;
  OsResult flushWrittenFiles() override;
  NameLookup lookUpName(std::string_view name) override;
  RunUser runUser() override { return runUser_; }
  ClockReading readClock() override;
  void clearScreen() override;
  void writeScreen(std::string_view text) override;
  void screenLineBreak() override;
  bool hasScreen() override { return hasScreen_; }
  [[noreturn]] void exitProcess(int status) override;

 private:
  struct Node;
  struct Handle;
  struct Fault {
    int nth;
    std::optional<RequestKind> kind;
    std::uint16_t code;
  };
  struct Walk;
  class Tree;

  // Counts the request and applies a matching fault; returns a result when
  // the request must not go ahead.
  std::optional<OsResult> begin(Request& request);
  // The same for a request on a handle, which also finds the handle and
  // refuses one that is not open.
  std::optional<OsResult> beginOnHandle(Request& request, Handle*& handle);
  OsResult finish(Request& request, OsResult result);
  // The host path walked as the kernel walks it.
  Walk walk(const std::string& path, bool followLast) const;
  Walk walkFrom(Node* start, const std::string& path, bool followLast, int& links) const;
  // Where a name leads by the name policy, for the helpers that look at the
  // folder: a NoEntry walk when it is missing or cannot be reached.
  Walk walkName(std::string_view name, bool followLast);
  // The node a name leads to; none when missing.
  std::shared_ptr<Node> find(std::string_view name);
  // The directory at a path given to a helper, made when missing.
  Node& directoryAt(const std::vector<std::string>& parts, std::size_t count);
  Node& addEntry(std::string_view path);
  Handle* handleFor(std::uint16_t number);
  std::uint16_t newHandle(std::shared_ptr<Node> node, FileAccess access);
  // A write (or a cut, when `bytes` is empty and `cut` is set) that a
  // power cut may lose until the next flush.
  void noteUnflushed(const std::shared_ptr<Node>& node, std::size_t offset, std::string_view bytes, bool cut);

  std::shared_ptr<Node> root_;
  ResolvedNames resolved_;  // what the program's opens have found
  std::map<std::uint16_t, Handle> handles_;
  std::vector<Request> requests_;
  std::map<RequestKind, int> kindCounts_;
  std::vector<Fault> faults_;
  std::map<int, std::size_t> shortWrites_;
  std::map<int, std::size_t> shortReads_;
  std::vector<int> shortFlushes_;
  // Files written or created since the last flush.
  std::vector<std::shared_ptr<Node>> unflushed_;
  std::optional<std::size_t> powerCutAfter_;
  PowerCutOutcomes outcomesAtCut_;
  std::optional<std::size_t> diskRoom_;
  std::optional<int> handleLimit_;
  // DOS gives handles 0 to 4 to its standard devices; files start at 5.
  static constexpr std::uint16_t kFirstFileHandle = 5;
  std::uint16_t nextHandle_ = kFirstFileHandle;
  int listings_ = 0;
  ClockReading clock_{{2024, 3, 7, 9, 5, 3}, 20, {2024, 3, 7, 9, 5, 4}};
  int clockReads_ = 0;
  std::string screen_;
  bool hasScreen_ = true;
  std::optional<int> exitStatus_;
  std::map<std::string, std::function<void(NameLookup&)>, std::less<>> lookUpChanges_;
  RunUser runUser_;
};

}  // namespace skeldarn
