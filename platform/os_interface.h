#pragma once
// The one narrow door to the operating system. Everything the program asks of
// files, the clock, the screen and the process goes through here, so tests can
// put an in-memory fake in its place and watch or fail every request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skeldarn {

// Outcome of one operating-system request, as DOS reports it: an extended
// error code (0 when the request succeeded) and the request's value (a handle,
// a byte count, a file offset). Beside the DOS code, the
// host's own error (errno, or the Win32 code) when the host gave one, for a
// message that can say more than the DOS number does.
struct OsResult {
  std::uint64_t value = 0;
  std::uint16_t errorCode = 0;
  std::uint32_t hostError = 0;

  bool failed() const { return errorCode != 0; }
  static OsResult ok(std::uint64_t value = 0) { return OsResult{value, 0, 0}; }
  static OsResult error(std::uint16_t code, std::uint32_t hostError = 0) { return OsResult{0, code, hostError}; }
};

// Extended error codes the platform reports (the DOS numbering).
namespace dos {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kNotEnoughMemory = 8;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kNotSameDevice = 17;
inline constexpr std::uint16_t kWriteProtected = 19;
inline constexpr std::uint16_t kUnknownUnit = 20;
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kGeneralFailure = 31;
inline constexpr std::uint16_t kSharingViolation = 32;
}  // namespace dos

// What an open asks to do with the file.
enum class FileAccess : std::uint8_t { Read, Write, ReadWrite };

enum class SeekOrigin : std::uint8_t { Start = 0, Current = 1, End = 2 };

// What an open or a create gives: the handle, and whether it reached a
// character device rather than a disk file.
struct OpenedFile : OsResult {
  bool charDevice = false;
  OpenedFile() = default;
  OpenedFile(const OsResult& result, bool device = false) : OsResult(result), charDevice(device) {}
};

// A local date and time of day, to the second.
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

// One reading of the clock: the local time of the second the instant falls
// in, the hundredths past it, and the local time of the second after it,
// where rounding up leads. That need not be the next second on the face of
// the clock: across a daylight-saving switch it is an hour away.
struct ClockReading {
  LocalTime second;
  int hundredths = 0;
  LocalTime nextSecond;
};

// Why the rule against paths another user steered refuses a name.
enum class UnsafePath : std::uint8_t {
  None,
  // A symbolic link (or reparse point) owned by neither root, the run's
  // user nor the owner of what it leads to.
  LinkOwner,
  // A file with several hard links in a folder others than its owner can
  // write.
  HardLinks,
  // For writing: another user's file in a sticky folder others can write,
  // owned by neither the run's user nor the folder's owner.
  StickyFolder,
};

// What the file system answers a question about a record lock.
enum class RecordLocks : std::uint8_t { Unknown, Work, Refused };

// What a name leads to, found as an open would find it but without opening,
// creating or locking anything.
struct NameLookup {
  std::uint16_t errorCode = 0;  // 0, or why the name cannot be reached
  bool exists = false;          // the file (or directory, or device) is there
  bool charDevice = false;
  // 0 when this process could open it for reading; otherwise the code that
  // open would be refused with (a directory, say).
  std::uint16_t readRefusal = 0;
  // 0 when this process could open it for writing, or create it when it is
  // missing; otherwise the code that open or create would be refused with.
  std::uint16_t writeRefusal = 0;
  // Another process holds a lock on the whole or part of the file: a writer
  // waits for it a bounded time, then is refused with a sharing violation;
  // a reader waits as long, then reads all the same.
  bool lockedByOther = false;
  // Other entries of its directory whose names differ from the one taken
  // only in case.
  std::uint16_t otherSpellings = 0;
  std::string path;  // where the name leads on this system
  // Where it leads after every link: the file an open reaches, or the one
  // a create would make through a link that leads nowhere. Empty when no
  // link stands on the way.
  std::string target;

  // The rule against paths another user steered: which part of it refuses
  // the name (errorCode, or for writing only writeRefusal, is then an
  // access refusal), and the owners concerned.
  UnsafePath unsafe = UnsafePath::None;
  std::uint32_t unsafeOwner = 0;        // the link's owner, or the file's
  std::uint32_t unsafeFolderOwner = 0;  // the folder it stands in
  // On a pseudo file system (procfs, sysfs, ...): a writer meets a device.
  bool pseudoFile = false;

  // Ownership, for warnings.
  bool ownerKnown = false;
  std::uint32_t owner = 0;  // the file's, when it exists
  // The first folder on the way (the working folder included) that users
  // other than its owner may write; empty when there is none.
  std::string folderWritableByOthers;
  // The process holding the lock, when the system tells (0 when not).
  std::int64_t lockHolder = 0;
  std::uint32_t lockHolderUser = 0;  // its user, when lockHolder is known
  bool lockHolderUserKnown = false;

  // The file system the file stands on (or, for one to be created, its
  // folder), for reports; an empty name when the system does not tell.
  std::string fileSystem;
  std::uint64_t fileSystemId = 0;  // the same for every file on one mount
  bool fileSystemShared = false;   // other machines may reach it (NFS, SMB, FUSE)
  // A lock there is refused for no other process's sake: an append on a
  // shared file system is then refused (writeRefusal), elsewhere it goes
  // on unlocked.
  RecordLocks recordLocks = RecordLocks::Unknown;
  // The mount option that keeps record locks on this machine alone, so
  // that they hold no other machine's run back; empty when none.
  std::string localLocksOption;
  // The file's last change, in local time.
  bool modifiedKnown = false;
  LocalTime modified;
};

// The user a run runs as.
struct RunUser {
  bool known = false;
  std::uint32_t id = 0;
  bool privileged = false;  // root; on Windows an administrator or SYSTEM
};

class OsInterface {
 public:
  virtual ~OsInterface() = default;

  // Files. Names arrive exactly as the program formed them. A file opened
  // for writing is held for this process alone until it is closed. A
  // character device opened for reading passes every byte unchanged (a
  // console: no line editing, no echo, Ctrl-C and Ctrl-Z are bytes).
  virtual OpenedFile openFile(std::string_view name, FileAccess access) = 0;
  // Creates a missing file, empty and read-write; one that came into being
  // meanwhile is opened as it stands, so no other run's data is cut.
  virtual OpenedFile createFile(std::string_view name) = 0;
  virtual OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) = 0;
  // A write of zero bytes cuts the file at the file pointer.
  virtual OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) = 0;
  // Gives the new offset. A move to the end itself (offset 0 from End) also
  // sends the writes that follow to the file's end as it stands at each
  // write, in the system's append mode, so a cut by a program that takes no
  // lock leaves no hole; any other move makes them land at the file pointer.
  virtual OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) = 0;
  virtual OsResult closeFile(std::uint16_t handle) = 0;
  // Character devices: tells (value 1) whether the device's input has ended.
  // A byte read to learn it is the next read's first.
  virtual OsResult inputEnded(std::uint16_t handle) = 0;
  // What this process wrote to disk files since the last call, through any
  // handle, closed or open, put on stable storage, with the directory
  // entries of the files it created. A refusal is the first failure met;
  // otherwise the value counts the files that found no room (a full disk,
  // reported as a short write is). Every file is tried, and none is tried
  // again by a later call.
  virtual OsResult flushWrittenFiles() = 0;

  // The same name resolution as openFile and createFile, for reports that
  // must not touch the file.
  virtual NameLookup lookUpName(std::string_view name) = 0;
  // Who this process runs as, for reports.
  virtual RunUser runUser() { return {}; }
  // Whether a folder is one of the system's own (on Windows, where a task
  // with no "Start in" runs), for reports.
  virtual bool isSystemFolder(std::string_view /*path*/) { return false; }
  // The working directory as an absolute path, for reports; empty when the
  // system cannot tell (it was removed, say).
  virtual std::string workingDirectory() { return {}; }

  virtual ClockReading readClock() = 0;

  // The screen the user sees, never the standard output stream. Its text
  // goes as it is given, for a channel's bytes reach it too (a quoted field
  // may hold a lone line feed); the program's own line break on it is a
  // request of its own, which each host writes in its way.
  virtual void clearScreen() = 0;
  virtual void writeScreen(std::string_view text) = 0;
  virtual void screenLineBreak() = 0;
  // False when there is no screen (no terminal, as under cron): the screen's
  // text then goes to standard error.
  virtual bool hasScreen() = 0;

  [[noreturn]] virtual void exitProcess(int status) = 0;
};

}  // namespace skeldarn
