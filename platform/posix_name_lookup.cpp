// Where a name leads, found by asking the questions an open or a create
// would meet, in their order, without opening for data, creating or locking
// anything: for reports that must not touch the file.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/name_rules.h"
#include "platform/posix_error_table.h"
#include "platform/posix_names.h"
#include "platform/posix_os.h"

namespace skeldarn {

namespace {

bool isGoneCode(std::uint16_t code) { return code == dos::kFileNotFound || code == dos::kPathNotFound; }

// As openFile finds a name: as written first, where a name that is there,
// or cannot be looked at, keeps what the open then meets; only a missing
// one is looked for in other spellings.
ResolvedName resolvedAsOpened(std::string_view name) {
  if (!hasDrivePrefix(name)) {
    ResolvedName written;
    written.path = hostPath(name);
    struct stat info;
    if (stat(written.path.c_str(), &info) == 0) {
      written.exists = true;
      return written;
    }
    std::uint16_t code = dosCodeForErrno(errno);
    if (!isGoneCode(code)) return ResolvedName{code, false, {}};
  }
  return resolveHostName(name);
}

// The file a create of `path` makes: a link that leads nowhere has its
// target made, as the shell's `>>` does.
std::string createdPath(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) return path;
    std::string next(target, static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  return path;
}

// Why a create in that directory would be refused; 0 when it would not. A
// directory that was removed while it was still the working directory
// takes no new entry either.
std::uint16_t creationRefusal(const std::string& directory) {
  struct stat info;
  if (stat(directory.c_str(), &info) != 0) {
    return errno == ENOENT ? dos::kPathNotFound : dosCodeForErrno(errno);
  }
  if (!S_ISDIR(info.st_mode) || info.st_nlink == 0) return dos::kPathNotFound;
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno == ENOENT ? dos::kPathNotFound : dosCodeForErrno(errno);
  }
  return 0;
}

// Whether another process holds a lock an append's lock would wait for.
// The file is opened for no more than the question: no data, no lock.
bool heldByAnother(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

// What an open for reading and writing of a device meets: a socket, or a
// terminal that is not this process's, is refused by the open itself. It is
// closed at once, with nothing read or written. A named pipe is not opened,
// as that would wake a reader waiting for a writer; such an open is always
// granted.
std::uint16_t deviceOpenRefusal(const std::string& path, const struct stat& info) {
  if (S_ISFIFO(info.st_mode)) return 0;
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return dosCodeForErrno(errno);
  close(fd);
  return 0;
}

}  // namespace

NameLookup PosixOs::lookUpName(std::string_view name) {
  ResolvedName resolved = resolvedAsOpened(name);
  NameLookup lookup;
  lookup.errorCode = resolved.errorCode;
  lookup.exists = resolved.exists;
  lookup.path = resolved.path;
  if (resolved.errorCode) return lookup;
  if (!resolved.exists) {
    lookup.writeRefusal = creationRefusal(directoryOf(createdPath(resolved.path)));
    return lookup;
  }
  lookup.otherSpellings = otherHostSpellingsOf(resolved.path);
  struct stat info;
  if (stat(resolved.path.c_str(), &info) != 0) {
    lookup.writeRefusal = dosCodeForErrno(errno);
  } else if (S_ISDIR(info.st_mode)) {
    lookup.writeRefusal = dos::kAccessDenied;
  } else if (S_ISREG(info.st_mode)) {
    // An append opens for reading and writing.
    if (faccessat(AT_FDCWD, resolved.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
      lookup.writeRefusal = dosCodeForErrno(errno);
    }
    lookup.lockedByOther = heldByAnother(resolved.path);
  } else {
    lookup.charDevice = true;
    lookup.writeRefusal = deviceOpenRefusal(resolved.path, info);
  }
  return lookup;
}

std::string PosixOs::workingDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? std::string(path) : std::string();
}

}  // namespace skeldarn
