#include "platform/posix_os.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/name_rules.h"
#include "platform/posix_error_table.h"
#include "platform/posix_names.h"
#include "platform/wait_times.h"

namespace skeldarn {

namespace {

// The file is not there (any more): the name may be looked for again.
bool isGone(const OsResult& result) {
  return result.failed && (result.errorCode == dos::kFileNotFound || result.errorCode == dos::kPathNotFound);
}

template <class F>
auto retryOnInterrupt(F call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

OsResult fromErrno(int error) { return OsResult::error(dosCodeForErrno(error)); }

// A device or pipe that gives nothing for kDeviceWait has ended.
bool becomesReadable(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&wanted, 1, static_cast<int>(kDeviceWait.count()));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let the read itself tell
  }
}

// Locks on the whole file. A writer holds an exclusive one until it closes,
// so that two runs appending at once cannot write over each other's
// records; a reader holds a shared one while it takes the file's size and
// its first bytes, so it never takes them from the middle of another run's
// record. Record locks never conflict within one process, so two channels
// of one run on the same file still work.
enum class Lock { Granted, Busy };

Lock tryLock(int fd, short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, F_SETLK, &lock) == 0) return Lock::Granted;
    if (errno == EINTR) continue;
    // Any other refusal: this file system keeps no locks.
    return errno == EACCES || errno == EAGAIN ? Lock::Busy : Lock::Granted;
  }
}

// Waits, a bounded time, for a lock another run holds. False when it held
// it too long.
bool waitForLock(int fd, short type) {
  auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (tryLock(fd, type) == Lock::Busy) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
  return true;
}

void unlock(int fd) {
  flock lock{};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &lock);
}

}  // namespace

PosixOs::PosixOs() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == STDOUT_FILENO) standardOutputWasClosed_ = true;
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  // A write past the file-size limit fails as a full disk, and a report to
  // a standard error nobody reads any more is lost: neither ends the run.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

PosixOs::~PosixOs() {
  if (terminalFd_ >= 0) close(terminalFd_);
}

PosixOs::HandleState* PosixOs::state(std::uint16_t handle) {
  if (handle >= handles_.size() || !handles_[handle]) return nullptr;
  return &*handles_[handle];
}

OsResult PosixOs::adopt(int fd, FileAccess access) {
  // The lock comes before the look at the file, so the size seen is one no
  // other run changes meanwhile. Only disk files are waited for: when the
  // lock is busy, a look tells whether this is one. (The run opens nothing
  // for reading while it writes the same file, whose lock a shared one
  // would replace.)
  const bool writer = access != FileAccess::Read;
  const short type = writer ? F_WRLCK : F_RDLCK;
  struct stat info;
  bool locked = tryLock(fd, type) == Lock::Granted;
  if (!locked) {
    if (fstat(fd, &info) != 0) {
      int error = errno;
      close(fd);
      return fromErrno(error);
    }
    if (S_ISREG(info.st_mode)) {
      locked = waitForLock(fd, type);
      // A reader that waited in vain reads all the same, as it always could.
      if (!locked && writer) {
        close(fd);
        return OsResult::error(dos::kSharingViolation);
      }
    }
  }
  // Looked at (again) under the lock: it may have changed while waiting.
  if ((locked || writer) && fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    return fromErrno(error);
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return OsResult::error(dos::kAccessDenied);
  }
  if (fd > 0xFFFF) {
    close(fd);
    return OsResult::error(dos::kTooManyOpenFiles);
  }
  HandleState handle;
  // A FIFO is read as a device is: a byte at a time, its end the end of
  // data. It was opened without waiting for a writer, and a read waits a
  // bounded time for a writer that is there.
  handle.charDevice = !S_ISREG(info.st_mode);
  if (handle.charDevice) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  handle.size = info.st_size;
  handle.readLocked = locked && !writer && !handle.charDevice;
  if (static_cast<std::size_t>(fd) >= handles_.size()) handles_.resize(static_cast<std::size_t>(fd) + 1);
  handles_[static_cast<std::size_t>(fd)] = handle;
  return OsResult::ok(static_cast<std::uint32_t>(fd));
}

OsResult PosixOs::openResolved(const std::string& path, FileAccess access) {
  // Never wait in the open itself (a FIFO with no writer would hold it).
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  int fd = retryOnInterrupt([&] { return open(path.c_str(), flags); });
  if (fd < 0) return fromErrno(errno);
  return adopt(fd, access);
}

OsResult PosixOs::openFile(std::string_view name, FileAccess access) {
  // The name as written first: found so, it needs no other request. When
  // that open fails, the policy looks again: a name that is there as
  // written keeps the open's refusal; only a missing one is looked for in
  // other spellings.
  if (!hasDrivePrefix(name)) {
    OsResult opened = openResolved(hostPath(name), access);
    if (!isGone(opened)) return opened;
  }
  if (const std::string* known = resolved_.find(name)) {
    OsResult opened = openResolved(*known, access);
    if (!isGone(opened)) return opened;
    resolved_.forget(name);
  }
  ResolvedName resolved = resolveHostName(name);
  if (resolved.errorCode) return OsResult::error(resolved.errorCode);
  if (!resolved.exists) {
    missingName_.assign(name);
    missingResolved_ = resolved;
    return OsResult::error(dos::kFileNotFound);
  }
  OsResult opened = openResolved(resolved.path, access);
  if (!opened.failed) resolved_.keep(name, resolved.path);
  return opened;
}

OsResult PosixOs::createFile(std::string_view name) {
  ResolvedName resolved = name == missingName_ ? missingResolved_ : resolveHostName(name);
  missingName_.clear();
  if (resolved.errorCode) return OsResult::error(resolved.errorCode);
  // Never cut a file that another run created meanwhile: open it instead.
  // Without O_EXCL, a link that leads nowhere gets its file made.
  int fd = retryOnInterrupt([&] {
    return open(resolved.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  });
  if (fd < 0 && errno == EEXIST) {
    fd = retryOnInterrupt(
        [&] { return open(resolved.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); });
  }
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return OsResult::error(dos::kPathNotFound);
    return fromErrno(error);
  }
  OsResult created = adopt(fd, FileAccess::ReadWrite);
  if (!created.failed) resolved_.keep(name, resolved.path);
  return created;
}

OsResult PosixOs::readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  if (file->charDevice) {
    if (file->pending && count > 0) {
      buffer[0] = *file->pending;
      file->pending.reset();
      return OsResult::ok(1);
    }
    if (count > 0 && !becomesReadable(handle)) return OsResult::ok(0);
    ssize_t got = retryOnInterrupt([&] { return read(handle, buffer, count); });
    if (got < 0) return fromErrno(errno);
    return OsResult::ok(static_cast<std::uint64_t>(got));
  }
  // Reads and writes name their offset, so moving the file pointer costs
  // no request of its own.
  ssize_t got = retryOnInterrupt([&] { return pread(handle, buffer, count, file->position); });
  if (got < 0) return fromErrno(errno);
  file->position += got;
  // The first read of a reader takes all that another run's append could
  // change (the whole of a small file, or the end of a large one); what
  // follows lies below the size it took.
  if (file->readLocked) {
    unlock(handle);
    file->readLocked = false;
  }
  return OsResult::ok(static_cast<std::uint64_t>(got));
}

OsResult PosixOs::writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  if (count == 0) {
    // Cutting means nothing on a device.
    if (file->charDevice) return OsResult::ok(0);
    if (retryOnInterrupt([&] { return ftruncate(handle, file->position); }) != 0) return fromErrno(errno);
    file->size = file->position;
    return OsResult::ok(0);
  }
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = file->charDevice
                      ? write(handle, bytes + done, count - done)
                      : pwrite(handle, bytes + done, count - done, file->position + static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      // A full disk is a short write, as DOS reports it.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      if (done > 0) break;
      return fromErrno(errno);
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (!file->charDevice) {
    file->position += static_cast<std::int64_t>(done);
    file->size = std::max(file->size, file->position);
  }
  return OsResult::ok(static_cast<std::uint32_t>(done));
}

OsResult PosixOs::seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  // Devices have no file pointer; moving it is no error there.
  if (file->charDevice) return OsResult::ok(0);
  // The size is the file's as this handle found it: at the open for a
  // reader, and under the lock, so no other run changes it, for a writer.
  std::int64_t base = origin == SeekOrigin::Start ? 0 : origin == SeekOrigin::Current ? file->position : file->size;
  if (base + offset < 0) return OsResult::error(dos::kSeekError);
  file->position = base + offset;
  return OsResult::ok(static_cast<std::uint64_t>(file->position));
}

OsResult PosixOs::closeFile(std::uint16_t handle) {
  if (!state(handle)) return OsResult::error(dos::kInvalidHandle);
  handles_[handle].reset();
  if (close(handle) != 0 && errno != EINTR) return fromErrno(errno);
  return OsResult::ok();
}

OsResult PosixOs::deviceInfo(std::uint16_t handle) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  return OsResult::ok(file->charDevice ? kDeviceInfoCharDevice : 0);
}

OsResult PosixOs::setRawTransfer(std::uint16_t handle) {
  // Bytes pass through a POSIX descriptor unchanged already.
  return state(handle) ? OsResult::ok() : OsResult::error(dos::kInvalidHandle);
}

OsResult PosixOs::inputEnded(std::uint16_t handle) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  if (file->pending) return OsResult::ok(0);
  if (!becomesReadable(handle)) return OsResult::ok(1);
  std::uint8_t byte = 0;
  ssize_t got = retryOnInterrupt([&] { return read(handle, &byte, 1); });
  if (got < 0) return fromErrno(errno);
  if (got == 0) return OsResult::ok(1);
  file->pending = byte;
  return OsResult::ok(0);
}

NameLookup PosixOs::lookUpName(std::string_view name) {
  ResolvedName resolved = resolveHostName(name);
  NameLookup lookup;
  lookup.errorCode = resolved.errorCode;
  lookup.exists = resolved.exists;
  lookup.path = resolved.path;
  if (resolved.errorCode) return lookup;
  if (resolved.exists) {
    struct stat info;
    if (stat(resolved.path.c_str(), &info) != 0) {
      lookup.writeRefusal = dosCodeForErrno(errno);
    } else if (S_ISDIR(info.st_mode)) {
      lookup.writeRefusal = dos::kAccessDenied;
    } else {
      lookup.charDevice = !S_ISREG(info.st_mode);
      if (faccessat(AT_FDCWD, resolved.path.c_str(), W_OK, AT_EACCESS) != 0) {
        lookup.writeRefusal = dosCodeForErrno(errno);
      }
    }
    return lookup;
  }
  // A missing file is created in its directory: that must take a new entry.
  std::string::size_type slash = resolved.path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : resolved.path.substr(0, slash);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    lookup.writeRefusal = errno == ENOENT ? dos::kPathNotFound : dosCodeForErrno(errno);
  }
  return lookup;
}

ClockReading PosixOs::readClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  ClockReading clock;
  clock.year = local.tm_year + 1900;
  clock.month = local.tm_mon + 1;
  clock.day = local.tm_mday;
  clock.hours = local.tm_hour;
  clock.minutes = local.tm_min;
  clock.seconds = local.tm_sec;
  clock.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return clock;
}

int PosixOs::terminal() {
  if (terminalFd_ == -2) terminalFd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return terminalFd_;
}

void PosixOs::writeTerminal(std::string_view text) {
  int fd = terminal() >= 0 ? terminal() : STDERR_FILENO;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

void PosixOs::clearScreen() {
  // Normal attributes, clear the whole screen, cursor to the top-left corner.
  if (terminal() >= 0) writeTerminal("\x1b[0m\x1b[2J\x1b[H");
}

void PosixOs::writeScreen(std::string_view text) { writeTerminal(text); }

bool PosixOs::hasScreen() { return terminal() >= 0; }

void PosixOs::screenLineBreak() { writeTerminal(terminal() >= 0 ? "\r\n" : "\n"); }

void PosixOs::exitProcess(int status) { _exit(status); }

}  // namespace skeldarn
