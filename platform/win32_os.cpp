#include "platform/win32_os.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/win32_device_read.h"
#include "platform/wait_times.h"
#include "platform/win32_error_table.h"
#include "platform/win32_names.h"
#include "platform/win32_planted_links.h"

namespace skeldarn {

namespace {

OsResult win32Error(DWORD error) { return OsResult::error(dosCodeForWin32Error(error), error); }

OsResult lastError() { return win32Error(GetLastError()); }

// A pipe is read and written like a device: no file pointer, no size.
bool readAsDevice(DWORD type) { return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE; }

// What an open that failed says: a name that opens to "invalid handle" is the
// console of a program that has none (detached, or started by a service),
// a device that is not there, as a terminal is not to a run from cron.
std::uint16_t openErrorCode(DWORD error) {
  if (error == ERROR_INVALID_HANDLE) return dos::kUnknownUnit;
  return dosCodeForWin32Error(error);
}

OsResult openError(DWORD error) { return OsResult::error(openErrorCode(error), error); }

// Handle numbers start where DOS gives the first file of a program its own.
constexpr std::size_t kFirstHandle = 5;

// One bound for all an open waits for: the file being held, then its lock.
using Deadline = std::chrono::steady_clock::time_point;

// The write lock covers one byte far past any data, not the data itself:
// Windows' locks are mandatory, and a lock on the data would make readers
// of the file fail at once instead of reading it, as they do on Linux.
// Runs that write the file all lock this byte, so they wait for each other.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE createHandle(const std::wstring& name, DWORD access, DWORD disposition) {
  return CreateFileW(name.c_str(), access, kShareReadWrite, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Another program may hold a file with no sharing for a moment (an editor
// saving it, a backup, a virus scanner): that is waited out as a lock is.
HANDLE createWaiting(const std::wstring& name, DWORD access, DWORD disposition, Deadline deadline) {
  for (;;) {
    HANDLE handle = createHandle(name, access, disposition);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return handle;
    if (std::chrono::steady_clock::now() >= deadline) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return handle;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

OVERLAPPED lockPlace() {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(kLockOffset);
  where.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  return where;
}

// Whether another program or run holds the file so that a writer's open
// waits for it: held without the sharing an append needs, or its write
// lock's byte taken. Asked with the append's own open, which changes
// nothing, and a lock tried once and given back at once.
bool heldByAnother(const std::wstring& name) {
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  OVERLAPPED where = lockPlace();
  bool held = false;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    where = lockPlace();
    UnlockFileEx(handle, 0, 1, 0, &where);
  } else {
    held = GetLastError() == ERROR_LOCK_VIOLATION;
  }
  CloseHandle(handle);
  return held;
}

// A path for reports, without the long form's prefix.
std::wstring withoutLongForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

enum class NameFor : std::uint8_t { Open, Create };

// The name as the system is given it (for a create, with its last component
// in capitals): in the long form when it is longer than Windows takes
// otherwise; nothing when its bytes are no name in the code page, or a
// component is longer than the system keeps, which must never be cut to the
// name of another file.
std::optional<std::wstring> systemName(std::string_view name, NameFor use = NameFor::Open) {
  std::optional<std::wstring> wide = windowsName(name, nameFallbackCodePage());
  if (!wide) return std::nullopt;
  if (use == NameFor::Create) *wide = withCapitalLastComponent(*wide);
  if (hasOverlongComponent(*wide, namesKeptAsUtf8())) return std::nullopt;
  if (GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr) < MAX_PATH) return wide;
  return longPathForm(fullPath(*wide));
}

// Where an open or a create of a name goes, as its first step finds it:
// the name as the system is given it, the links on the way, and the code
// it is refused with before the system is asked for the file (bytes that
// are no name, a link another account planted). The one step of openFile,
// createFile and lookUpName; `always`: the links are looked at for an
// unprivileged run too, for reports.
struct OpenTarget {
  std::wstring wide;
  LinksOnTheWay links;
  std::uint16_t refusal = 0;
};

OpenTarget openTarget(std::string_view name, NameFor use, bool always = false) {
  OpenTarget target;
  std::optional<std::wstring> wide = systemName(name, use);
  if (!wide) {
    target.refusal = dos::kPathNotFound;
    return target;
  }
  target.wide = std::move(*wide);
  target.links = linksOnTheWay(target.wide, always);
  if (target.links.planted) target.refusal = dos::kAccessDenied;
  return target;
}

// Why a create of a missing name would be refused, as a run's create is:
// a device name, or a folder on the way that is not there. 0 when none.
std::uint16_t createRefusal(const std::wstring& name) {
  std::wstring full = withoutLongForm(fullPath(name));
  // In the device namespace a drive's files are created as by their plain
  // path (\\.\C:\dir\NAME is C:\dir\NAME); every other name there is a
  // device, a pipe or a volume, where no file is made.
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    const wchar_t drive = full.size() > 6 ? static_cast<wchar_t>(full[4] | 0x20) : L'\0';
    const bool onDrive = drive >= L'a' && drive <= L'z' && full[5] == L':' && (full[6] == L'\\' || full[6] == L'/');
    if (!onDrive) return dos::kPathNotFound;
    full.erase(0, 4);
  }
  std::wstring::size_type cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return 0;
  DWORD attributes = GetFileAttributesW(longPathForm(full.substr(0, cut + 1)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return dos::kPathNotFound;
  return 0;
}

// Where an open handle's file is after every link, as a DOS path; empty
// when the system cannot tell.
std::wstring finalPathOf(HANDLE handle) {
  DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  length = GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return withoutLongForm(path);
}

// Where a create of `name` makes its file: the folder it stands in, after
// every link, and its last component.
std::wstring createdThrough(const std::wstring& name) {
  std::wstring full = fullPath(name);
  std::wstring::size_type cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  HANDLE folder = CreateFileW(longPathForm(full.substr(0, cut + 1)).c_str(), 0, kShareReadWrite | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  std::wstring path = finalPathOf(folder);
  CloseHandle(folder);
  if (path.empty()) return {};
  if (path.back() != L'\\') path += L'\\';
  return path + full.substr(cut + 1);
}

// Where `name` leads after every link: the file there, or the one a create
// of `created` would make.
std::wstring leadsTo(const std::wstring& name, const std::wstring& created) {
  HANDLE file = CreateFileW(name.c_str(), 0, kShareReadWrite | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return createdThrough(created);
  std::wstring path = finalPathOf(file);
  CloseHandle(file);
  return path;
}

}  // namespace

Win32Os::Win32Os() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX); }

Win32Os::~Win32Os() {
  for (auto& slot : handles_) {
    if (slot && !(slot->deviceRead && slot->deviceRead->abandoned())) CloseHandle(slot->handle);
  }
  for (auto& [id, hold] : locks_) CloseHandle(hold.handle);
  flushHolds_.closeEach([](void* own) { CloseHandle(own); });
  if (ownScreenHandle_) CloseHandle(screen_);
}

Win32Os::HandleState* Win32Os::state(std::uint16_t handle) {
  if (handle >= handles_.size() || !handles_[handle]) return nullptr;
  return &*handles_[handle];
}

std::optional<Win32Os::FileId> Win32Os::fileId(void* handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool Win32Os::heldTooLong(const std::wstring& full) const {
  return std::any_of(heldTooLong_.begin(), heldTooLong_.end(), [&](const std::wstring& held) {
    return CompareStringOrdinal(held.c_str(), -1, full.c_str(), -1, TRUE) == CSTR_EQUAL;
  });
}

Win32Os::Deadline Win32Os::deadlineFor(const std::wstring& name) const {
  const auto now = std::chrono::steady_clock::now();
  return heldTooLong(fullPath(name)) ? now : now + kLockWait;
}

void Win32Os::noteHeldTooLong(const std::wstring& name) {
  std::wstring full = fullPath(name);
  if (!heldTooLong(full)) heldTooLong_.push_back(std::move(full));
}

bool Win32Os::lockedTooLong(const FileId& id) const {
  return std::find(lockedTooLong_.begin(), lockedTooLong_.end(), id) != lockedTooLong_.end();
}

void Win32Os::noteLockedTooLong(const FileId& id) {
  if (!lockedTooLong(id)) lockedTooLong_.push_back(id);
}

bool Win32Os::lockForWriting(void* handle, HandleState& file, Deadline deadline) {
  std::optional<FileId> known = fileId(handle);
  if (!known) return true;  // nothing to know it by: no lock
  FileId id = *known;
  if (lockedTooLong(id)) deadline = std::chrono::steady_clock::now();
  // Locks of one process exclude each other on Windows; two channels of one
  // run on the same file share the run's lock instead.
  auto held = locks_.find(id);
  if (held != locks_.end()) {
    ++held->second.users;
    file.locked = id;
    return true;
  }
  HANDLE own = nullptr;
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return true;
  for (;;) {
    OVERLAPPED where = lockPlace();
    if (LockFileEx(own, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) break;
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(own);  // no locks on this file system
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(own);
      noteLockedTooLong(id);
      return false;
    }
    releaseOwnReadLocks(id);
    std::this_thread::sleep_for(kLockRetry);
  }
  locks_[id] = LockHold{own, 1};
  file.locked = id;
  return true;
}

void Win32Os::releaseLock(HandleState& file) {
  if (!file.locked) return;
  auto held = locks_.find(*file.locked);
  file.locked.reset();
  if (held == locks_.end() || --held->second.users > 0) return;
  OVERLAPPED where = lockPlace();
  UnlockFileEx(held->second.handle, 0, 1, 0, &where);
  CloseHandle(held->second.handle);
  locks_.erase(held);
}

void Win32Os::lockForReading(void* handle, HandleState& file, Deadline deadline) {
  // A file this run writes itself is held by the run's own lock, which
  // would keep its reader waiting; the run writes no record meanwhile.
  std::optional<FileId> id;
  if (!locks_.empty()) {
    id = fileId(handle);
    if (id && locks_.count(*id)) return;
  }
  for (bool first = true;; first = false) {
    OVERLAPPED where = lockPlace();
    if (LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
      file.readAhead.lockUntilFirstRead();
      return;
    }
    DWORD error = GetLastError();
    // No locks on this file system, or held too long: a reader that waited
    // in vain reads all the same, as it always could.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return;
    // Known only once it is needed: most files are not locked.
    if (first && !id) id = fileId(handle);
    if (first && id && lockedTooLong(*id)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (id) noteLockedTooLong(*id);
      return;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

void Win32Os::releaseOwnReadLocks(const FileId& id) {
  // A reader of this run that has not read yet holds the file shared, which
  // would keep the run's own writer waiting: the run is the one that writes.
  for (auto& slot : handles_) {
    if (!slot || !slot->readAhead.locked()) continue;
    std::optional<FileId> other = fileId(slot->handle);
    if (other && *other == id) releaseReadLock(*slot);
  }
}

void Win32Os::releaseReadLock(HandleState& file) {
  file.readAhead.endLock([&] {
    OVERLAPPED where = lockPlace();
    UnlockFileEx(file.handle, 0, 1, 0, &where);
  });
}

OsResult Win32Os::readDevice(HandleState& file, std::uint8_t* buffer, std::size_t count) {
  if (!file.deviceRead) file.deviceRead = std::make_shared<BoundedDeviceRead>(file.handle);
  std::uint32_t got = 0, error = 0;
  if (!file.deviceRead->read(buffer, count, got, error)) return win32Error(error);
  return OsResult::ok(got);
}

OpenedFile Win32Os::adopt(void* handle, FileAccess access, Deadline deadline) {
  DWORD type = GetFileType(handle);
  HandleState file;
  file.handle = handle;
  file.charDevice = readAsDevice(type);
  std::size_t slot = kFirstHandle;
  while (slot < handles_.size() && handles_[slot]) ++slot;
  if (slot > 0xFFFF) {
    CloseHandle(handle);
    return OsResult::error(dos::kTooManyOpenFiles);
  }
  if (type == FILE_TYPE_DISK) {
    // A read-only file is never written, as Windows refuses it: Wine grants
    // the open to an administrator where the host's root may write it.
    // Asked for the attributes alone, which cost no volume query.
    FILE_BASIC_INFO basic;
    if (access != FileAccess::Read && GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
      CloseHandle(handle);
      return OsResult::error(dos::kAccessDenied);
    }
    if (access != FileAccess::Read && !lockForWriting(handle, file, deadline)) {
      CloseHandle(handle);
      return OsResult::error(dos::kSharingViolation);
    }
    // Under the lock from before the size is taken until the first read.
    if (access == FileAccess::Read) lockForReading(handle, file, deadline);
  }
  // A console read from hands over every key as it comes: no line editing,
  // no echo, Ctrl-C and Ctrl-Z are bytes like any other. Pipes are raw
  // already.
  DWORD mode = 0;
  if (file.charDevice && access == FileAccess::Read && GetConsoleMode(handle, &mode)) {
    SetConsoleMode(handle, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
  }
  if (slot >= handles_.size()) handles_.resize(slot + 1);
  handles_[slot] = file;
  return OpenedFile(OsResult::ok(slot), file.charDevice);
}

OpenedFile Win32Os::openFile(std::string_view name, FileAccess access) {
  DWORD desired = 0;
  switch (access) {
    case FileAccess::Read: desired = GENERIC_READ; break;
    case FileAccess::Write: desired = GENERIC_WRITE; break;
    case FileAccess::ReadWrite: desired = GENERIC_READ | GENERIC_WRITE; break;
  }
  const OpenTarget target = openTarget(name, NameFor::Open);
  if (target.refusal) return OsResult::error(target.refusal);
  const std::wstring& wide = target.wide;
  // Windows finds a name whatever its case: "as written" is the first match.
  Deadline deadline = deadlineFor(wide);
  HANDLE handle = createWaiting(wide, desired, OPEN_EXISTING, deadline);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) noteHeldTooLong(wide);
    return openError(error);
  }
  return adopt(handle, access, deadline);
}

OpenedFile Win32Os::createFile(std::string_view name) {
  const OpenTarget target = openTarget(name, NameFor::Create);
  if (target.refusal) return OsResult::error(target.refusal);
  const std::wstring& wide = target.wide;
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  Deadline deadline = deadlineFor(wide);
  // Never cut a file that another run created meanwhile: open it instead.
  // One that is deleted again in between is created on the next round.
  DWORD error = ERROR_FILE_EXISTS;
  for (int round = 0; round < 3; ++round) {
    HANDLE handle = createWaiting(wide, access, CREATE_NEW, deadline);
    if (handle != INVALID_HANDLE_VALUE) return adopt(handle, FileAccess::ReadWrite, deadline);
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    handle = createWaiting(wide, access, OPEN_EXISTING, deadline);
    if (handle != INVALID_HANDLE_VALUE) return adopt(handle, FileAccess::ReadWrite, deadline);
    error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) break;
  }
  // A file that cannot be created for want of it: the way to it is not
  // there (a missing drive, a device name, a name too long), whatever
  // Windows calls it.
  if (error == ERROR_FILE_NOT_FOUND) return OsResult::error(dos::kPathNotFound, error);
  if (error == ERROR_SHARING_VIOLATION) noteHeldTooLong(wide);
  return openError(error);
}

OsResult Win32Os::readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  OsResult given;
  if (file->readAhead.givePending(buffer, count, given)) return given;
  if (file->charDevice) return readDevice(*file, buffer, count);
  DWORD got = 0;
  DWORD asked = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(count);
  BOOL done = ReadFile(file->handle, buffer, asked, &got, nullptr);
  DWORD error = done ? 0 : GetLastError();
  releaseReadLock(*file);
  if (!done) {
    if (error != ERROR_HANDLE_EOF) return win32Error(error);
    got = 0;
  }
  // The channel table asks no reader for more than the size it took.
  file->position += got;
  return OsResult::ok(got);
}

OsResult Win32Os::writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  if (!file->charDevice && !flushHolds_.held(file->flush)) holdForFlush(*file);
  if (count == 0) {
    // Cutting means nothing on a device.
    if (file->charDevice) return OsResult::ok(0);
    if (!SetEndOfFile(file->handle)) return lastError();
    return OsResult::ok(0);
  }
  // At the end: an offset of all ones has the system write at the end as
  // it stands then, whatever cut the file meanwhile.
  OVERLAPPED atEnd{};
  atEnd.Offset = atEnd.OffsetHigh = 0xFFFFFFFFu;
  const bool appending = file->appending && !file->charDevice;
  std::size_t done = 0;
  while (done < count) {
    std::size_t left = count - done;
    DWORD put = 0;
    if (!WriteFile(file->handle, bytes + done, left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), &put,
                   appending ? &atEnd : nullptr)) {
      DWORD error = GetLastError();
      // A full disk, or a pipe nobody reads any more, is a short write.
      if (isDiskFullError(error) || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) break;
      if (done > 0) break;
      return win32Error(error);
    }
    if (put == 0) break;
    done += put;
  }
  file->position += static_cast<std::int64_t>(done);
  return OsResult::ok(done);
}

OsResult Win32Os::seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  // Devices have no file pointer; moving it is no error there.
  if (file->charDevice) return OsResult::ok(0);
  const bool toEnd = origin == SeekOrigin::End && offset == 0;
  if (!file->appending && origin == SeekOrigin::Start && offset == file->position) {
    return OsResult::ok(static_cast<std::uint64_t>(offset));
  }
  DWORD method = origin == SeekOrigin::Start ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, where;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(file->handle, distance, &where, method)) return lastError();
  file->position = where.QuadPart;
  file->appending = toEnd;
  return OsResult::ok(static_cast<std::uint64_t>(where.QuadPart));
}

OsResult Win32Os::closeFile(std::uint16_t handle) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  HANDLE native = file->handle;
  DWORD flushError = 0;
  if (file->flush.atClose && !FlushFileBuffers(native)) flushError = GetLastError();
  // A device read still waiting in the system keeps its handle to the end.
  bool keep = file->deviceRead && file->deviceRead->abandoned();
  // A reader closed before its first read gives its shared byte back now:
  // Windows may free a closed handle's locks only later.
  releaseReadLock(*file);
  releaseLock(*file);
  handles_[handle].reset();
  if (keep) return OsResult::ok();
  if (!CloseHandle(native)) return lastError();
  if (flushError && flushError != ERROR_INVALID_FUNCTION) return win32Error(flushError);
  return OsResult::ok();
}

void Win32Os::holdForFlush(HandleState& file) {
  flushHolds_.hold(file.flush, file.locked ? file.locked : fileId(file.handle), [&](void*& own) {
    HANDLE process = GetCurrentProcess();
    return DuplicateHandle(process, file.handle, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0;
  });
}

OsResult Win32Os::flushWrittenFiles() {
  OsResult failure;
  std::uint64_t withoutRoom = 0;
  flushHolds_.flushEach([&](void* own) {
    if (!FlushFileBuffers(own)) {
      DWORD error = GetLastError();
      // Room that ran out is a full disk, as a short write reports it; a
      // file system that keeps nothing to flush has nothing lost.
      if (isDiskFullError(error)) {
        ++withoutRoom;
      } else if (error != ERROR_INVALID_FUNCTION && !failure.failed()) {
        failure = win32Error(error);
      }
    }
    CloseHandle(own);
  });
  if (failure.failed()) return failure;
  return OsResult::ok(withoutRoom);
}

OsResult Win32Os::inputEnded(std::uint16_t handle) {
  HandleState* file = state(handle);
  if (!file) return OsResult::error(dos::kInvalidHandle);
  return file->readAhead.inputEnded([&](std::uint8_t& byte) { return readDevice(*file, &byte, 1); });
}

NameLookup Win32Os::lookUpName(std::string_view name) {
  NameLookup lookup;
  const OpenTarget target = openTarget(name, NameFor::Open, true);
  std::wstring wide = target.wide;
  const LinksOnTheWay& links = target.links;
  if (target.refusal) {
    lookup.errorCode = target.refusal;
    if (!links.planted) return lookup;
    lookup.unsafe = UnsafePath::LinkOwner;
    lookup.path = utf8Name(withoutLongForm(fullPath(wide)));
    lookup.target = utf8Name(leadsTo(wide, systemName(name, NameFor::Create).value_or(wide)));
    return lookup;
  }
  // Asking for no access opens nothing for reading or writing, takes no
  // lock and works on folders too.
  HANDLE handle = CreateFileW(wide.c_str(), 0, kShareReadWrite | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      lookup.errorCode = openErrorCode(error);
      return lookup;
    }
    // A create would make it under this name, in a folder that is there.
    std::optional<std::wstring> created = systemName(name, NameFor::Create);
    if (created) wide = *created;
    lookup.writeRefusal = createRefusal(wide);
    if (links.any) lookup.target = utf8Name(createdThrough(wide));
  } else {
    lookup.exists = true;
    DWORD type = GetFileType(handle);
    lookup.charDevice = readAsDevice(type);
    BY_HANDLE_FILE_INFORMATION info;
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
      // A folder opens for no access but this look's.
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) lookup.readRefusal = dos::kAccessDenied;
      if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        lookup.writeRefusal = dos::kAccessDenied;
      }
    }
    if (links.any && type == FILE_TYPE_DISK) lookup.target = utf8Name(finalPathOf(handle));
    CloseHandle(handle);
    if (type == FILE_TYPE_DISK && !lookup.writeRefusal) lookup.lockedByOther = heldByAnother(wide);
  }
  if (lookup.charDevice) {
    lookup.path = utf8Name(wide);
    return lookup;
  }
  lookup.path = utf8Name(withoutLongForm(fullPath(wide)));
  return lookup;
}

ClockReading Win32Os::readClock() {
  // The instant in 100-nanosecond units; each second is put into local time
  // by itself, so the second after this one is whatever the zone's rules
  // make of it.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  constexpr ULONGLONG kTicksPerSecond = 10000000;
  auto localAt = [](ULONGLONG at) {
    FILETIME instant{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&instant, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
      GetLocalTime(&local);
    }
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  };
  ClockReading clock;
  const ULONGLONG second = ticks - ticks % kTicksPerSecond;
  clock.second = localAt(second);
  clock.hundredths = static_cast<int>(ticks % kTicksPerSecond / 100000);
  clock.nextSecond = localAt(second + kTicksPerSecond);
  return clock;
}

void* Win32Os::screen() {
  if (screenKind_ != Screen::Unknown) return screen_;
  screenKind_ = Screen::None;
  // Only a console the user sees is a screen: one with a window (a process
  // started without one, CREATE_NO_WINDOW, has none), that standard output
  // or standard error writes to. With both redirected the console may be
  // shown nowhere (under Wine it is not the terminal), and the report goes
  // to standard error, where the user sent it, as without a terminal.
  if (GetConsoleWindow() == nullptr) return screen_;
  DWORD mode = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    screen_ = out;
    screenKind_ = Screen::Console;
    return screen_;
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return screen_;
  // Standard output is elsewhere: the console itself, open for reading too,
  // so it can be cleared.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
    screen_ = console;
    ownScreenHandle_ = true;
    screenKind_ = Screen::Console;
  } else if (console != INVALID_HANDLE_VALUE) {
    CloseHandle(console);
  }
  return screen_;
}

void Win32Os::writeScreen(std::string_view text) {
  HANDLE target = screen() ? screen_ : GetStdHandle(STD_ERROR_HANDLE);
  if (target == nullptr || target == INVALID_HANDLE_VALUE) return;
  auto writeAll = [&](const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      DWORD put = 0;
      if (!WriteFile(target, bytes + done, static_cast<DWORD>(count - done), &put, nullptr) || put == 0) return false;
      done += put;
    }
    return true;
  };
  if (screen()) {
    writeAll(text.data(), text.size());
    return;
  }
  // Standard error ends its lines as standard output does here, in CR LF.
  // A fixed area: the fatal report must not need memory.
  char lines[256];
  std::size_t length = 0;
  for (char c : text) {
    if (length + 2 > sizeof lines) {
      if (!writeAll(lines, length)) return;
      length = 0;
    }
    if (c == '\n') lines[length++] = '\r';
    lines[length++] = c;
  }
  writeAll(lines, length);
}

void Win32Os::clearScreen() {
  HANDLE console = screen();
  if (!console) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  // Blanks in the console's normal colours over the whole buffer, the
  // cursor and the window at the top-left corner.
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD origin{0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(console, ' ', cells, origin, &written);
  FillConsoleOutputAttribute(console, info.wAttributes, cells, origin, &written);
  SMALL_RECT window = info.srWindow;
  window.Bottom = static_cast<SHORT>(window.Bottom - window.Top);
  window.Top = 0;
  SetConsoleWindowInfo(console, TRUE, &window);
  SetConsoleCursorPosition(console, origin);
}

bool Win32Os::hasScreen() { return screen() != nullptr; }

void Win32Os::screenLineBreak() { writeScreen(screen() ? "\r\n" : "\n"); }

void Win32Os::exitProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace skeldarn
