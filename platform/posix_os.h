#pragma once
// The real operating system: POSIX files, the local clock, the user's
// terminal, process exit. The only code of the program that calls the system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/name_resolution.h"
#include "platform/os_interface.h"

namespace skeldarn {

class PosixOs : public OsInterface {
 public:
  // Makes sure descriptors 0 to 2 are open, so no file of the run can land on
  // them, and ignores SIGXFSZ, so a write past the file-size limit fails.
  PosixOs();
  ~PosixOs() override;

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

  // Standard output was closed when the program started (and now leads to
  // the null device): a report written there reaches nobody.
  bool standardOutputWasClosed() const { return standardOutputWasClosed_; }

 private:
  struct HandleState {
    bool charDevice = false;
    // Disk files: where the next read or write lands, and the size the
    // handle knows of (from the open, and its own writes since).
    std::int64_t position = 0;
    std::int64_t size = 0;
    // A reader holds a shared lock until its first read.
    bool readLocked = false;
    // A byte read to learn whether a device's input has ended.
    std::optional<std::uint8_t> pending;
  };

  OsResult adopt(int fd, FileAccess access);
  OsResult openResolved(const std::string& path, FileAccess access);
  HandleState* state(std::uint16_t handle);
  void writeTerminal(std::string_view text);
  int terminal();

  // Indexed by descriptor: looked up on every request.
  std::vector<std::optional<HandleState>> handles_;
  // The last name that was not found: a create of it follows at once (an
  // Append of a new file), which so lists the directory once, not twice.
  std::string missingName_;
  ResolvedName missingResolved_;
  ResolvedNames resolved_;
  int terminalFd_ = -2;  // -2: not tried yet; -1: there is none
  bool standardOutputWasClosed_ = false;
};

}  // namespace skeldarn
