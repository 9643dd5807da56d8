#include "platform/posix_os.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/name_rules.h"
#include "platform/posix_error_table.h"
#include "platform/posix_file_system.h"
#include "platform/posix_names.h"
#include "platform/posix_path_walk.h"
#include "platform/wait_times.h"

namespace skeldarn {

namespace {

template <class F>
auto retryOnInterrupt(F call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

OsResult fromErrno(int error) { return OsResult::error(dosCodeForErrno(error), static_cast<std::uint32_t>(error)); }

// A written file's data onto the disk. macOS's fdatasync leaves it in the
// drive's cache, where a power cut loses it: only F_FULLFSYNC empties that,
// and a file system that does not know it takes fsync. Any other failure is
// the flush's own: data it lost must not pass as flushed.
int flushFileData(int fd) {
#if defined(__APPLE__)
  if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return -1;
  return fsync(fd);
#else
  return fdatasync(fd);
#endif
}

// Whether the device or pipe gives data (or hangs up) within the time given.
bool becomesReadable(int fd, int milliseconds) {
  pollfd wanted{fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&wanted, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let the read itself tell
  }
}

// A read of a device or pipe. A reader's descriptor does not block, so the
// read comes first: 0 is the end at once (a pipe with no writer, now or
// ever), and only "no data yet" waits, a bounded time, for some. A writer's
// descriptor blocks, so there the wait comes first.
ssize_t readDevice(int fd, bool blocking, std::uint8_t* buffer, std::size_t count) {
  const int wait = static_cast<int>(kDeviceWait.count());
  if (blocking && !becomesReadable(fd, wait)) return 0;
  const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
  for (;;) {
    ssize_t got = read(fd, buffer, count);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !becomesReadable(fd, static_cast<int>(left.count()))) return 0;
  }
}

// Locks on the whole file. A writer holds an exclusive one until it closes,
// so that two runs appending at once cannot write over each other's
// records; a reader holds a shared one while it takes the file's size and
// its first bytes, so it never takes them from the middle of another run's
// record. Record locks never conflict within one process, so two channels
// of one run on the same file still work.
enum class Lock { Granted, Busy, Refused };

Lock tryLock(int fd, short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, F_SETLK, &lock) == 0) return Lock::Granted;
    if (errno == EINTR) continue;
    if (errno == EACCES || errno == EAGAIN) return Lock::Busy;
    // Any other refusal: the file system keeps no locks (ENOLCK,
    // EOPNOTSUPP, EINVAL) or could not take this one. Where other
    // machines' runs append too, going on would let them write over this
    // run's records: refused, as a lock held too long is. On a file system
    // of this machine alone the run goes on unlocked, as it always could.
    return sharedWithOtherMachines(fd) ? Lock::Refused : Lock::Granted;
  }
}

// What a refused flush lost, as an errno; 0 for nothing. Only a file that
// keeps nothing to flush (EINVAL: a pipe, a device) has nothing lost; a file
// system gone read-only lost what was written, as a failing disk does.
int lostOnFlush(int error) { return error == EINVAL ? 0 : error == EROFS ? EIO : error; }

// Waits, a bounded time, for a lock another run holds. False when it held
// it too long, or at once when the file system refuses it.
bool waitForLock(int fd, short type) {
  auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    Lock lock = tryLock(fd, type);
    if (lock != Lock::Busy) return lock == Lock::Granted;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
}

// The descriptor's append mode, on or off: in it, every write lands at the
// file's end as the write finds it, whatever cut the file meanwhile.
bool setAppendMode(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int wanted = on ? flags | O_APPEND : flags & ~O_APPEND;
  return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

// A write at the file's end as the write finds it: one request where the
// system takes the append flag with each write (Linux 4.16 on); else the
// descriptor is put in append mode, once, for the writes that follow.
bool perWriteAppend = true;  // until the system refuses the flag

ssize_t writeAtEnd(int fd, const std::uint8_t* bytes, std::size_t count, bool& appendModeSet) {
#ifdef RWF_APPEND
  if (perWriteAppend) {
    iovec piece{const_cast<std::uint8_t*>(bytes), count};
    ssize_t put = pwritev2(fd, &piece, 1, -1, RWF_APPEND);
    if (put >= 0 || (errno != EOPNOTSUPP && errno != ENOSYS)) return put;
    perWriteAppend = false;
  }
#endif
  if (!appendModeSet) {
    if (!setAppendMode(fd, true)) return -1;
    appendModeSet = true;
  }
  return write(fd, bytes, count);
}

// Which file a look found, as PosixOs tells files apart.
template <class FileId>
FileId fileIdOf(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void unlock(int fd) {
  flock lock{};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &lock);
}

}  // namespace

PosixOs::PosixOs() : runUser_(geteuid()) {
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
  flushHolds_.closeEach([](int fd) { close(fd); });
  for (const KnownFolder& folder : folders_) {
    if (folder.fd >= 0) close(folder.fd);
  }
}

RunUser PosixOs::runUser() { return RunUser{true, runUser_, runUser_ == 0}; }

PosixOs::HandleState* PosixOs::state(std::uint16_t handle) {
  if (handle >= handles_.size() || !handles_[handle]) return nullptr;
  return &*handles_[handle];
}

OpenedFile PosixOs::adopt(int fd, FileAccess access, PathWalk* walk, const WalkEnd* end) {
  // The lock comes before the look at the file, so the size seen is one no
  // other run changes meanwhile. Only disk files are waited for: when the
  // lock is busy, a look tells whether this is one. (The run opens nothing
  // for reading while it writes the same file, whose lock a shared one
  // would replace.)
  const bool writer = access != FileAccess::Read;
  const short type = writer ? F_WRLCK : F_RDLCK;
  struct stat info;
  // The rules on what the walk reached, at the first look at it: a file
  // they refuse is never waited for.
  bool ruled = walk == nullptr;
  auto refusal = [&] {
    if (ruled) return 0;
    ruled = true;
    int refused = walk->refuseSteered(*end, info);
    if (!refused) refused = walk->refuseHardLinks(*end, info);
    return refused || !writer ? refused : walk->refuseWriter(*end, info);
  };
  const Lock first = tryLock(fd, type);
  bool locked = first == Lock::Granted;
  if (!locked) {
    if (fstat(fd, &info) != 0) {
      int error = errno;
      close(fd);
      return fromErrno(error);
    }
    if (int refused = refusal()) {
      close(fd);
      return fromErrno(refused);
    }
    // A file held past the whole wait once is not waited for again in this
    // process: --check reads its inputs twice, and waits no longer than a
    // run.
    const FileId id = fileIdOf<FileId>(info);
    const bool waitedBefore = std::find(waitedInVain_.begin(), waitedInVain_.end(), id) != waitedInVain_.end();
    if (S_ISREG(info.st_mode)) {
      // Only a lock another process holds is waited for; one the file
      // system refuses is refused again at once.
      const bool waits = first == Lock::Busy && !waitedBefore;
      locked = waits && waitForLock(fd, type);
      if (!locked && waits) waitedInVain_.push_back(id);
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
  if (int refused = refusal()) {
    close(fd);
    return fromErrno(refused);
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
  // data. It was opened without waiting for a writer; a reader's stays so,
  // and a writer's blocks from now on.
  // A pseudo file takes a write as a request to the kernel: a device, to
  // which nothing is appended.
  handle.charDevice = !S_ISREG(info.st_mode) || (writer && pseudoFileSystem(fd, info.st_dev));
  if (handle.charDevice && writer) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  handle.blocking = handle.charDevice && writer;
  handle.size = info.st_size;
  handle.id = fileIdOf<FileId>(info);
  if (locked && !writer && !handle.charDevice) handle.readAhead.lockUntilFirstRead();
  if (static_cast<std::size_t>(fd) >= handles_.size()) handles_.resize(static_cast<std::size_t>(fd) + 1);
  handles_[static_cast<std::size_t>(fd)] = handle;
  // Bytes pass through a POSIX descriptor unchanged already.
  return OpenedFile(OsResult::ok(static_cast<std::uint32_t>(fd)), handle.charDevice);
}

OpenedFile PosixOs::openResolved(const std::string& path, FileAccess access, bool* gone) {
  // Never wait in the open itself (a FIFO with no writer would hold it),
  // and never follow a link by name: the walk decides which to follow.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  PathWalk walk(runUser_);
  WalkEnd end;
  int error = walk.toFolder(path, end);
  int fd = -1;
  while (!error) {
    fd = retryOnInterrupt([&] { return openat(end.folder.get(), end.leaf.c_str(), leafOpenFlags(end, flags)); });
    if (fd >= 0) break;
    error = errno;
    // The last name is a link: followed when the rules allow, then opened
    // where it leads.
    if (error != ELOOP) break;
    bool exists = false;
    error = walk.followLeaf(end, exists);
    if (!error && !exists) error = ENOENT;
  }
  if (error) {
    if (gone) *gone = error == ENOENT || error == ENOTDIR;
    return fromErrno(error);
  }
  return admit(fd, walk, end, access);
}

OpenedFile PosixOs::admit(int fd, PathWalk& walk, WalkEnd& end, FileAccess access) {
  OpenedFile opened = adopt(fd, access, &walk, &end);
  if (!opened.failed() && access != FileAccess::Read) handles_[static_cast<std::size_t>(fd)]->folder = keepFolder(end.folder);
  return opened;
}

bool PosixOs::pseudoFileSystem(int fd, std::uint64_t device) {
  // One look per file system a run writes on: its files share its kind.
  for (const auto& [known, pseudo] : fileSystems_) {
    if (known == device) return pseudo;
  }
  const bool pseudo = onPseudoFileSystem(fd);
  fileSystems_.emplace_back(device, pseudo);
  return pseudo;
}

std::size_t PosixOs::keepFolder(Descriptor& folder) {
  // The working folder stays the same folder all run long.
  if (folder.isWorkingFolder()) {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      if (folders_[i].fd == AT_FDCWD) return i;
    }
  }
  struct stat info;
  if (folderInfo(folder, info) != 0) return kNoFolder;
  const FileId id = fileIdOf<FileId>(info);
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    if (folders_[i].id == id) return i;
  }
  folders_.push_back(KnownFolder{id, folder.isWorkingFolder() ? AT_FDCWD : folder.release(), false});
  return folders_.size() - 1;
}

OpenedFile PosixOs::openFile(std::string_view name, FileAccess access) {
  // The name as written first: found so, it needs no other request. When
  // that open fails, the policy looks again: a name that is there as
  // written keeps the open's refusal; only a missing one (not one too long
  // or refused) is looked for in other spellings.
  if (!hasDrivePrefix(name)) {
    bool gone = false;
    OpenedFile opened = openResolved(hostPath(name), access, &gone);
    if (!gone) return opened;
  }
  if (const std::string* known = resolved_.find(name)) {
    bool gone = false;
    OpenedFile opened = openResolved(*known, access, &gone);
    if (!gone) return opened;
    resolved_.forget(name);
  }
  ResolvedName resolved = resolveHostName(name);
  if (resolved.errorCode) return OsResult::error(resolved.errorCode);
  if (!resolved.exists) {
    // Kept for the create that follows, and for the next open.
    resolved_.keep(name, resolved.path);
    return OsResult::error(dos::kFileNotFound);
  }
  OpenedFile opened = openResolved(resolved.path, access);
  if (!opened.failed()) resolved_.keep(name, resolved.path);
  return opened;
}

OpenedFile PosixOs::createFile(std::string_view name) {
  ResolvedName resolved;
  if (const std::string* known = resolved_.find(name)) {
    resolved.path = *known;
  } else {
    resolved = resolveHostName(name);
  }
  if (resolved.errorCode) return OsResult::error(resolved.errorCode);
  PathWalk walk(runUser_);
  WalkEnd end;
  int error = walk.toFolder(resolved.path, end);
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  for (int tries = 0; !error; ++tries) {
    int fd = retryOnInterrupt([&] { return openat(end.folder.get(), end.leaf.c_str(), flags | O_CREAT | O_EXCL, 0666); });
    if (fd >= 0) {
      OpenedFile created = adopt(fd, FileAccess::ReadWrite);
      // Its entry is there, handle or not.
      const std::size_t folder = keepFolder(end.folder);
      if (folder != kNoFolder) folders_[folder].due = true;
      if (created.failed()) return created;
      handles_[static_cast<std::size_t>(fd)]->folder = folder;
      resolved_.keep(name, resolved.path);
      return created;
    }
    if (errno != EEXIST) {
      error = errno;
      break;
    }
    // Never cut a file that another run created meanwhile: open it instead.
    // A link stands there: a create goes where it leads, made there when it
    // leads nowhere.
    fd = retryOnInterrupt([&] { return openat(end.folder.get(), end.leaf.c_str(), leafOpenFlags(end, flags)); });
    if (fd >= 0) {
      OpenedFile opened = admit(fd, walk, end, FileAccess::ReadWrite);
      if (!opened.failed()) resolved_.keep(name, resolved.path);
      return opened;
    }
    error = errno;
    // Gone again between the two: made afresh, a bounded number of times.
    if (error == ENOENT && tries < 40) {
      error = 0;
      continue;
    }
    if (error != ELOOP) break;
    bool exists = false;
    error = walk.followLeaf(end, exists);
  }
  if (error == ENOENT) return OsResult::error(dos::kPathNotFound, ENOENT);
  return fromErrno(error);
}

OsResult PosixOs::readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  OsResult given;
  if (file->readAhead.givePending(buffer, count, given)) return given;
  if (file->charDevice) {
    if (count == 0) return OsResult::ok(0);
    ssize_t got = readDevice(handle, file->blocking, buffer, count);
    if (got < 0) return fromErrno(errno);
    return OsResult::ok(static_cast<std::uint64_t>(got));
  }
  // Reads and writes name their offset, so moving the file pointer costs
  // no request of its own.
  ssize_t got = retryOnInterrupt([&] { return pread(handle, buffer, count, file->position); });
  if (got < 0) return fromErrno(errno);
  file->position += got;
  file->readAhead.endLock([&] { unlock(handle); });
  return OsResult::ok(static_cast<std::uint64_t>(got));
}

OsResult PosixOs::writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  if (!file->charDevice && !flushHolds_.held(file->flush)) holdForFlush(handle, *file);
  if (count == 0) {
    // Cutting means nothing on a device.
    if (file->charDevice) return OsResult::ok(0);
    if (retryOnInterrupt([&] { return ftruncate(handle, file->position); }) != 0) return fromErrno(errno);
    file->size = file->position;
    return OsResult::ok(0);
  }
  // A descriptor in append mode would write at the end whatever offset it
  // is given.
  if (!file->charDevice && !file->appending && file->appendModeSet) {
    if (!setAppendMode(handle, false)) return fromErrno(errno);
    file->appendModeSet = false;
  }
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = file->charDevice ? write(handle, bytes + done, count - done)
                  : file->appending ? writeAtEnd(handle, bytes + done, count - done, file->appendModeSet)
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
  // After a write at the end, the position is where the end would be had
  // nobody else changed the file; nothing of an Append channel asks for it.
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
  file->appending = origin == SeekOrigin::End && offset == 0;
  return OsResult::ok(static_cast<std::uint64_t>(file->position));
}

OsResult PosixOs::closeFile(std::uint16_t handle) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  int flushError = 0;
  if (file->flush.atClose && retryOnInterrupt([&] { return flushFileData(handle); }) != 0) flushError = errno;
  handles_[handle].reset();
  if (close(handle) != 0 && errno != EINTR) return fromErrno(errno);
  if (int lost = lostOnFlush(flushError)) return fromErrno(lost);
  return OsResult::ok();
}

void PosixOs::holdForFlush(int fd, HandleState& file) {
  if (file.folder != kNoFolder) folders_[file.folder].due = true;
  flushHolds_.hold(file.flush, file.id, [fd](int& own) {
    own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return own >= 0;
  });
}

OsResult PosixOs::flushWrittenFiles() {
  OsResult failure;
  std::uint64_t withoutRoom = 0;
  auto note = [&](int error) {
    // Room that ran out is a full disk, as a short write reports it.
    if (error == ENOSPC || error == EDQUOT) {
      ++withoutRoom;
    } else if (int lost = lostOnFlush(error); lost && !failure.failed()) {
      failure = fromErrno(lost);
    }
  };
  flushHolds_.flushEach([&](int fd) {
    if (retryOnInterrupt([&] { return flushFileData(fd); }) != 0) note(errno);
    close(fd);
  });
  for (KnownFolder& folder : folders_) {
    if (!folder.due) continue;
    folder.due = false;
    int fd = retryOnInterrupt([&] { return openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
      // A directory that may be entered but not listed cannot be opened to
      // sync it; one removed meanwhile holds nothing of ours.
      if (errno != EACCES && errno != EPERM && errno != ENOENT) note(errno);
      continue;
    }
    if (retryOnInterrupt([&] { return fsync(fd); }) != 0) note(errno);
    close(fd);
  }
  if (failure.failed()) return failure;
  return OsResult::ok(withoutRoom);
}

OsResult PosixOs::inputEnded(std::uint16_t handle) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  return file->readAhead.inputEnded([&](std::uint8_t& byte) {
    ssize_t got = readDevice(handle, file->blocking, &byte, 1);
    return got < 0 ? fromErrno(errno) : OsResult::ok(static_cast<std::uint64_t>(got));
  });
}

LocalTime PosixOs::localTimeAt(std::int64_t seconds) {
  KnownSecond* oldest = &knownSeconds_[0];
  for (KnownSecond& known : knownSeconds_) {
    if (known.known && known.at == seconds) return known.local;
    if (!known.known || (oldest->known && known.at < oldest->at)) oldest = &known;
  }
  const auto instant = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&instant, &local);
  *oldest = KnownSecond{
      seconds, LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec},
      true};
  return oldest->local;
}

ClockReading PosixOs::readClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Each instant is put into local time by itself, so the second after
  // this one is whatever the zone's rules make of it.
  ClockReading clock;
  clock.second = localTimeAt(now.tv_sec);
  clock.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  clock.nextSecond = localTimeAt(static_cast<std::int64_t>(now.tv_sec) + 1);
  return clock;
}

int PosixOs::terminal() {
  if (terminalFd_ == -2) terminalFd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return terminalFd_;
}

void PosixOs::writeScreen(std::string_view text) {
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
  if (terminal() >= 0) writeScreen("\x1b[0m\x1b[2J\x1b[H");
}

bool PosixOs::hasScreen() { return terminal() >= 0; }

void PosixOs::screenLineBreak() { writeScreen(terminal() >= 0 ? "\r\n" : "\n"); }

void PosixOs::exitProcess(int status) { _exit(status); }

}  // namespace skeldarn
