#pragma once
// The real operating system on Windows: Win32 files, the local clock, the
// console, process exit. Keeps <windows.h> out of its users: handles are
// held as void*.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/flush_holds.h"
#include "platform/os_interface.h"
#include "platform/read_ahead.h"

namespace skeldarn {

class BoundedDeviceRead;

class Win32Os : public OsInterface {
 public:
  // No dialog ever asks the user anything: a missing drive fails the
  // request, a crash ends the process.
  Win32Os();
  ~Win32Os() override;

  OpenedFile openFile(std::string_view name, FileAccess access) override;
  OpenedFile createFile(std::string_view name) override;
  OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) override;
  OsResult closeFile(std::uint16_t handle) override;
  OsResult inputEnded(std::uint16_t handle) override;
  OsResult flushWrittenFiles() override;
  NameLookup lookUpName(std::string_view name) override;
  RunUser runUser() override;
  std::string workingDirectory() override;
  ClockReading readClock() override;
  void clearScreen() override;
  void writeScreen(std::string_view text) override;
  void screenLineBreak() override;
  bool hasScreen() override;
  [[noreturn]] void exitProcess(int status) override;

  // Whether the folder (a full path, as workingDirectory gives it) is one
  // of Windows' own: its folder or its system folder, where a scheduled
  // task without a "Start in" folder runs.
  bool isSystemFolder(std::string_view path) override { return isWindowsFolder(path); }
  static bool isWindowsFolder(std::string_view path);

  // Whether what this process writes shows UTF-8 as characters: the
  // console's output code page is UTF-8 (65001, chcp 65001). It decides for
  // a redirected output too, which is read where it was made; without a
  // console, never.
  static bool consoleShowsUtf8();

  // Without a standard output the C library's writes to it fail by
  // themselves, so nothing needs remembering.
  bool standardOutputWasClosed() const { return false; }

 private:
  // A file by volume and file index, so two names of one file are one file.
  using FileId = std::pair<std::uint32_t, std::uint64_t>;

  struct HandleState {
    void* handle = nullptr;
    bool charDevice = false;
    // The file pointer as the last request left it, so a move to where it
    // already stands costs no system call.
    std::int64_t position = 0;
    // Writes go to the file's end as each finds it (a move to the end asked
    // for that), not to the file pointer; the pointer is then wherever the
    // end was, which the position does not know.
    bool appending = false;
    // The write lock this handle takes part in.
    std::optional<FileId> locked;
    // A device's byte read ahead; a reader's share of the writers' byte.
    ReadAhead readAhead;
    // Devices and pipes: reads that wait a bounded time.
    std::shared_ptr<BoundedDeviceRead> deviceRead;
    // Its writes are held for the next flush already.
    FlushMark flush;
  };

  // The run's hold on a file's write lock, shared by all its channels on it.
  struct LockHold {
    void* handle = nullptr;  // a handle of its own, so the lock outlives any one channel
    int users = 0;
  };

  using Deadline = std::chrono::steady_clock::time_point;

  // Whether a full name is among the files held too long.
  bool heldTooLong(const std::wstring& full) const;
  Deadline deadlineFor(const std::wstring& name) const;
  void noteHeldTooLong(const std::wstring& name);
  bool lockedTooLong(const FileId& id) const;
  void noteLockedTooLong(const FileId& id);
  OpenedFile adopt(void* handle, FileAccess access, Deadline deadline);
  static std::optional<FileId> fileId(void* handle);
  bool lockForWriting(void* handle, HandleState& state, Deadline deadline);
  void releaseLock(HandleState& state);
  void lockForReading(void* handle, HandleState& state, Deadline deadline);
  void releaseReadLock(HandleState& state);
  void releaseOwnReadLocks(const FileId& id);
  OsResult readDevice(HandleState& state, std::uint8_t* buffer, std::size_t count);
  void holdForFlush(HandleState& state);
  HandleState* state(std::uint16_t handle);
  void* screen();

  // Indexed by handle number: looked up on every request.
  std::vector<std::optional<HandleState>> handles_;
  std::map<FileId, LockHold> locks_;
  // The files written since the last flush, each by a handle of its own
  // that takes no part in any lock.
  FlushHolds<FileId, void*> flushHolds_;
  // Files this process has waited a whole bound for in vain: held by
  // another program without sharing (by full name) or locked by another run
  // (by file). Asked for again, as --check asks twice for a file it reads,
  // each is tried once more without waiting: no file holds the process
  // longer than one bound.
  std::vector<std::wstring> heldTooLong_;
  std::vector<FileId> lockedTooLong_;
  enum class Screen { Unknown, Console, None } screenKind_ = Screen::Unknown;
  void* screen_ = nullptr;
  bool ownScreenHandle_ = false;
};

}  // namespace skeldarn
