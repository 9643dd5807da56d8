#pragma once
// The real operating system on Windows: Win32 files, the local clock, the
// console, process exit. Keeps <windows.h> out of its users: handles are
// held as void*.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os_interface.h"

namespace skeldarn {

class Win32Os : public OsInterface {
 public:
  // No dialog ever asks the user anything: a missing drive fails the
  // request, a crash ends the process.
  Win32Os();
  ~Win32Os() override;

  OsResult openFile(std::string_view name, FileAccess access) override;
  OsResult createFile(std::string_view name) override;
  OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) override;
  OsResult closeFile(std::uint16_t handle) override;
  OsResult deviceInfo(std::uint16_t handle) override;
  OsResult setRawTransfer(std::uint16_t handle) override;
  OsResult inputEnded(std::uint16_t handle) override;
  NameLookup lookUpName(std::string_view name) override;
  ClockReading readClock() override;
  void clearScreen() override;
  void writeScreen(std::string_view text) override;
  void screenLineBreak() override;
  bool hasScreen() override;
  [[noreturn]] void exitProcess(int status) override;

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
    // A byte read to learn whether a device's input has ended.
    std::optional<std::uint8_t> pending;
    // The write lock this handle takes part in.
    std::optional<FileId> locked;
  };

  // The run's hold on a file's write lock, shared by all its channels on it.
  struct LockHold {
    void* handle = nullptr;  // a handle of its own, so the lock outlives any one channel
    int users = 0;
  };

  OsResult adopt(void* handle, FileAccess access);
  bool lockForWriting(void* handle, HandleState& state);
  void releaseLock(HandleState& state);
  HandleState* state(std::uint16_t handle);
  void* screen();
  void writeScreenBytes(std::string_view text);

  // Indexed by handle number: looked up on every request.
  std::vector<std::optional<HandleState>> handles_;
  std::map<FileId, LockHold> locks_;
  enum class Screen { Unknown, Console, None } screenKind_ = Screen::Unknown;
  void* screen_ = nullptr;
  bool ownScreenHandle_ = false;
};

}  // namespace skeldarn
