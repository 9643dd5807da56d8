// Where a name leads, found by asking the questions an open or a create
// would meet, in their order, without opening for data, creating or locking
// anything: for reports that must not touch the file.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/name_rules.h"
#include "platform/posix_error_table.h"
#include "platform/posix_file_system.h"
#include "platform/posix_names.h"
#include "platform/posix_os.h"
#include "platform/posix_path_walk.h"

namespace skeldarn {

namespace {

bool isGone(int error) { return error == ENOENT || error == ENOTDIR; }

// Why a create in that folder would be refused; 0 when it would not. A
// folder that was removed while it was still the working folder takes no
// new entry either.
std::uint16_t creationRefusal(const Descriptor& folder) {
  struct stat info;
  if (int error = folderInfo(folder, info)) return error == ENOENT ? dos::kPathNotFound : dosCodeForErrno(error);
  if (!S_ISDIR(info.st_mode) || info.st_nlink == 0) return dos::kPathNotFound;
  if (faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return errno == ENOENT ? dos::kPathNotFound : dosCodeForErrno(errno);
  }
  return 0;
}

std::optional<std::uint32_t> processUser(pid_t pid) {
  int fd = open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[4096];
  ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return std::nullopt;
  text[length] = '\0';
  const char* line = std::strstr(text, "\nUid:");
  if (!line) return std::nullopt;
  char* end = nullptr;
  unsigned long user = std::strtoul(line + 5, &end, 10);
  if (end == line + 5) return std::nullopt;
  return static_cast<std::uint32_t>(user);
}

// The file system as far as an entry's own descriptor tells, with no lock
// asked of it.
void lookAtEntryGround(int fd, NameLookup& lookup) {
  FileSystemFacts facts = fileSystemOf(fd);
  lookup.fileSystem = std::move(facts.name);
  lookup.fileSystemId = facts.mount;
  lookup.fileSystemShared = facts.shared;
  lookup.localLocksOption = std::move(facts.localLocks);
}

// The file system a descriptor stands on, and what it answers the
// question an append's lock asks there: whether another process holds a
// lock it would wait for, and which, or that it keeps no such locks.
void lookAtGround(int fd, NameLookup& lookup) {
  lookAtEntryGround(fd, lookup);
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int asked;
  while ((asked = fcntl(fd, F_GETLK, &lock)) != 0 && errno == EINTR) {
  }
  // Refused for any reason, as the run's own lock would be.
  lookup.recordLocks = asked == 0 ? RecordLocks::Work : RecordLocks::Refused;
  lookup.lockedByOther = asked == 0 && lock.l_type != F_UNLCK;
  // A lock of an open file description names no process.
  if (!lookup.lockedByOther || lock.l_pid <= 0) return;
  lookup.lockHolder = lock.l_pid;
  // The status file's real user: the owner of /proc/PID stays root for a
  // process that gave up root without a new program.
  if (std::optional<std::uint32_t> user = processUser(lock.l_pid)) {
    lookup.lockHolderUser = *user;
    lookup.lockHolderUserKnown = true;
  }
}

// The file, opened for no more than the questions: no data, no lock.
void lookForLock(const WalkEnd& end, NameLookup& lookup) {
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  int fd = openat(end.folder.get(), end.leaf.c_str(), leafOpenFlags(end, O_RDONLY | flags));
  if (fd < 0) fd = openat(end.folder.get(), end.leaf.c_str(), leafOpenFlags(end, O_WRONLY | flags));
  if (fd < 0) return;
  lookAtGround(fd, lookup);
  close(fd);
}

// For a file to be created: the folder it goes in answers for the file
// system, which a new file's lock then meets.
void lookAtFolderGround(const Descriptor& folder, NameLookup& lookup) {
  int fd = openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  lookAtGround(fd, lookup);
  close(fd);
}

// An append's lock that the file system keeps not, where other machines
// reach the file, refuses the run as a lock held too long would.
void refuseLocklessAppend(NameLookup& lookup) {
  if (!lookup.writeRefusal && lookup.recordLocks == RecordLocks::Refused && lookup.fileSystemShared) {
    lookup.writeRefusal = dos::kSharingViolation;
  }
}

void noteModified(const struct stat& info, NameLookup& lookup) {
  struct tm local;
  if (!localtime_r(&info.st_mtim.tv_sec, &local)) return;
  lookup.modifiedKnown = true;
  lookup.modified = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour,        local.tm_min,     local.tm_sec};
}

// What an open for reading and writing of a device meets: a socket, or a
// terminal that is not this process's, is refused by the open itself. It is
// closed at once, with nothing read or written. A named pipe is not opened,
// as that would wake a reader waiting for a writer; such an open is always
// granted.
std::uint16_t deviceOpenRefusal(const WalkEnd& end, const struct stat& info) {
  if (S_ISFIFO(info.st_mode)) return 0;
  int fd = openat(end.folder.get(), end.leaf.c_str(),
                  leafOpenFlags(end, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (fd < 0) return dosCodeForErrno(errno);
  close(fd);
  return 0;
}

void noteRefusal(const PathWalk& walk, NameLookup& lookup) {
  lookup.unsafe = walk.refusal().unsafe;
  lookup.unsafeOwner = walk.refusal().owner;
  lookup.unsafeFolderOwner = walk.refusal().folderOwner;
  if (lookup.target.empty()) lookup.target = walk.refusal().leadsTo;
}

}  // namespace

// The walk an open or a create makes, stopped short of the open: as
// written first, where a name that is there, or is refused, keeps what the
// open then meets; only a missing one is looked for in other spellings.
NameLookup PosixOs::lookUpName(std::string_view name) {
  NameLookup lookup;
  LocatedEntry found;
  std::optional<PathWalk> walk;
  int error = ENOENT;
  if (!hasDrivePrefix(name)) {
    lookup.path = hostPath(name);
    walk.emplace(runUser_, true);
    error = walk->locate(lookup.path, found);
    if (!error && !found.exists) error = ENOENT;
  }
  if (isGone(error)) {
    ResolvedName resolved = resolveHostName(name);
    lookup.path = resolved.path;
    if (resolved.errorCode) {
      lookup.errorCode = resolved.errorCode;
      return lookup;
    }
    found = LocatedEntry();
    walk.emplace(runUser_, true);
    error = walk->locate(resolved.path, found);
    // A name to create whose link leads into a folder that is not there:
    // a reader finds no file, the create no path.
    if (!resolved.exists && isGone(error)) {
      lookup.folderWritableByOthers = walk->folderWritableByOthers();
      lookup.writeRefusal = dos::kPathNotFound;
      return lookup;
    }
  }
  lookup.folderWritableByOthers = walk->folderWritableByOthers();
  if (error) {
    lookup.errorCode = dosCodeForErrno(error);
    noteRefusal(*walk, lookup);
    return lookup;
  }
  if (walk->followedLink()) lookup.target = placeOf(found.end);
  if (!found.exists) {
    lookup.writeRefusal = creationRefusal(found.end.folder);
    lookAtFolderGround(found.end.folder, lookup);
    refuseLocklessAppend(lookup);
    return lookup;
  }
  const struct stat& info = found.info;
  lookup.exists = true;
  // An open of a directory, for any access, is refused once it is open.
  if (S_ISDIR(info.st_mode)) lookup.readRefusal = dos::kAccessDenied;
  noteModified(info, lookup);
  lookup.ownerKnown = true;
  lookup.owner = info.st_uid;
  lookup.otherSpellings = otherHostSpellingsOf(lookup.path);
  if (int refused = walk->refuseHardLinks(found.end, info)) {
    lookup.errorCode = dosCodeForErrno(refused);
    noteRefusal(*walk, lookup);
    return lookup;
  }
  if (int refused = walk->refuseWriter(found.end, info)) {
    lookup.writeRefusal = dosCodeForErrno(refused);
    noteRefusal(*walk, lookup);
  } else if (S_ISDIR(info.st_mode)) {
    lookup.writeRefusal = dos::kAccessDenied;
  } else if (S_ISREG(info.st_mode)) {
    const int follow = found.end.kernelLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (faccessat(found.end.folder.get(), found.end.leaf.c_str(), R_OK, AT_EACCESS | follow) != 0) {
      lookup.readRefusal = dosCodeForErrno(errno);
    }
    // An append opens for reading and writing.
    if (faccessat(found.end.folder.get(), found.end.leaf.c_str(), R_OK | W_OK, AT_EACCESS | follow) != 0) {
      lookup.writeRefusal = dosCodeForErrno(errno);
    }
    lookup.pseudoFile = onPseudoFileSystem(found.entry.get());
    lookForLock(found.end, lookup);
    refuseLocklessAppend(lookup);
  } else {
    lookup.charDevice = true;
    lookup.writeRefusal = deviceOpenRefusal(found.end, info);
  }
  // Not looked at yet (a folder, a device, a file that could not be opened).
  if (lookup.recordLocks == RecordLocks::Unknown) lookAtEntryGround(found.entry.get(), lookup);
  return lookup;
}

std::string PosixOs::workingDirectory() { return pathOf(Descriptor::workingFolder()); }

}  // namespace skeldarn
