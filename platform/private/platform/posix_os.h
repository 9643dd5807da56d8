#pragma once
// The real operating system: POSIX files, the local clock, the user's
// terminal, process exit. With posix_names.cpp, which looks names up on the
// disk, posix_path_walk.cpp, which walks a path to what it opens,
// posix_name_lookup.cpp, which answers reports about a name, and
// posix_file_system.cpp, which tells what a file system is, the only code
// of the Linux build that calls the system.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/flush_holds.h"
#include "platform/name_resolution.h"
#include "platform/os_interface.h"
#include "platform/read_ahead.h"

namespace skeldarn {

class PathWalk;
class Descriptor;
struct WalkEnd;

class PosixOs : public OsInterface {
 public:
  // Makes sure descriptors 0 to 2 are open, so no file of the run can land on
  // them, and ignores SIGXFSZ, so a write past the file-size limit fails.
  PosixOs();
  ~PosixOs() override;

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

  // Standard output was closed when the program started (and now leads to
  // the null device): a report written there reaches nobody.
  bool standardOutputWasClosed() const { return standardOutputWasClosed_; }

 private:
  // Which file a descriptor reaches.
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
  };

  struct HandleState {
    bool charDevice = false;
    bool blocking = false;  // a device's reads wait in the system
    // Disk files: where the next read or write lands, and the size the
    // handle knows of (from the open, and its own writes since).
    std::int64_t position = 0;
    std::int64_t size = 0;
    // Writes go to the file's end as it stands at each (a move to the end
    // asked for that), not to the position; and whether the descriptor is
    // in append mode, where the system takes no append flag with a write.
    bool appending = false;
    bool appendModeSet = false;
    // A device's byte read ahead; a reader's shared lock.
    ReadAhead readAhead;
    // Disk files: which file it is, and whether its writes are already
    // held for the next flush.
    FileId id;
    FlushMark flush;
    // Writers: the folder it stands in, in folders_.
    std::size_t folder = kNoFolder;
  };
  static constexpr std::size_t kNoFolder = SIZE_MAX;

  // A folder a file of this run was created or written in, kept open (as a
  // path only) from the walk that reached it, so its sync reaches that very
  // folder. `due`: it has new entries or written files since the last flush.
  struct KnownFolder {
    FileId id;
    int fd;  // the working folder's is the system's name for it, not opened
    bool due;
  };

  // `walk` and `end`, when given, are how the file was reached: its rules
  // are applied at the first look at the open file.
  OpenedFile adopt(int fd, FileAccess access, PathWalk* walk = nullptr, const WalkEnd* end = nullptr);
  void holdForFlush(int fd, HandleState& file);
  // The open of a host path, walked component by component; `gone` is set
  // when it is not there (any more), so another spelling may be tried.
  OpenedFile openResolved(const std::string& path, FileAccess access, bool* gone = nullptr);
  // The rules on a file a walk reached and opened, then its handle.
  OpenedFile admit(int fd, PathWalk& walk, WalkEnd& end, FileAccess access);
  std::size_t keepFolder(Descriptor& folder);
  bool pseudoFileSystem(int fd, std::uint64_t device);
  HandleState* state(std::uint16_t handle);
  int terminal();
  LocalTime localTimeAt(std::int64_t seconds);

  // Files whose lock another process held past a whole wait.
  std::vector<FileId> waitedInVain_;

  // Indexed by descriptor: looked up on every request.
  std::vector<std::optional<HandleState>> handles_;
  // Where each name this run resolved leads, found or not: a create of a
  // missing one follows at once (an Append of a new file), which so lists
  // the directory once, not twice, and later opens go there first.
  ResolvedNames resolved_;
  int terminalFd_ = -2;  // -2: not tried yet; -1: there is none
  bool standardOutputWasClosed_ = false;
  // What the next flush puts on stable storage: the files written (each by
  // a descriptor of its own, which holds no lock: a writer's lock still
  // ends as its handle closes), and the folders that got new entries or
  // hold written files.
  FlushHolds<FileId, int> flushHolds_;
  std::vector<KnownFolder> folders_;
  // File systems written on, by device: whether each is a pseudo one.
  std::vector<std::pair<std::uint64_t, bool>> fileSystems_;
  // The effective user, whose own links and files the rules never refuse.
  std::uint32_t runUser_ = 0;
  // The last instants put into local time. Additions come many to a
  // second, and each needs its second and the next: the zone's rules stay
  // as the first conversion loaded them, so a second converted once reads
  // the same again.
  struct KnownSecond {
    std::int64_t at = 0;
    LocalTime local;
    bool known = false;
  };
  KnownSecond knownSeconds_[2];
};

}  // namespace skeldarn
