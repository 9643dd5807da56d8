// The floor of a run's cost: the system requests skeldarn makes for a run in
// a folder whose names are plain (one component each, in the working
// directory), in the same order and with the same sizes, and as little else
// as can be. It reads the three names and the identity, scans the match list
// in the program's read sizes and, for each equal line, appends the two
// records the way the program does. It knows no error, no device, no Ctrl-Z
// and no line end to add: it is what the program would cost if everything
// but its requests were free. A test compares its requests with the
// program's under strace, so the two move together.
//
// Each request the program makes on a file stands in one function below
// (openInput, openForAppend, appendRecord), so a new request (a sync of a
// written file, of a directory) is a line there.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fileio/channel_table.h"
#include "fileio/file_channel.h"
#include "fileio/read_buffer.h"

namespace {

// The flags every open of the program carries: its walk follows no link by
// name.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
// How much of a file's end an append reads: the Ctrl-Z search and the byte
// before it.
constexpr std::size_t kAppendLook = skeldarn::kCtrlZSearch + 1;

std::string upper(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool sameIgnoringCase(const char* a, const std::string& b) { return upper(a) == upper(b); }

void lockWhole(int fd, short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &lock);
}

// A name missing as written: the entry that differs only in case (first in
// byte order), or empty.
std::string lookIgnoringCase(const std::string& name) {
  struct stat info;
  lstat(name.c_str(), &info);
  if (upper(name) != name && lstat(upper(name).c_str(), &info) == 0) return upper(name);
  std::string best;
  if (DIR* dir = opendir(".")) {
    while (dirent* entry = readdir(dir)) {
      if (sameIgnoringCase(entry->d_name, name) && (best.empty() || best > entry->d_name)) best = entry->d_name;
    }
    closedir(dir);
  }
  if (!best.empty()) lstat(best.c_str(), &info);
  return best;
}

struct Input {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t done = 0;  // bytes read from the start
  struct AlignedDelete {
    void operator()(char* bytes) const {
      ::operator delete[](bytes, std::align_val_t{skeldarn::ReadBuffer::kAlignment});
    }
  };
  std::unique_ptr<char[], AlignedDelete> buffer;
  std::size_t capacity = 0;
};

Input openInput(const std::string& name) {
  Input in;
  in.fd = open(name.c_str(), O_RDONLY | kOpenFlags);
  if (in.fd < 0) {
    std::string found = lookIgnoringCase(name);
    if (found.empty()) std::exit(1);
    in.fd = open(found.c_str(), O_RDONLY | kOpenFlags);
  }
  lockWhole(in.fd, F_RDLCK);
  struct stat info;
  fstat(in.fd, &info);
  in.size = static_cast<std::uint64_t>(info.st_size);
  in.capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(skeldarn::kDiskReadSize, std::max<std::uint64_t>(in.size, 1)));
  in.buffer.reset(
      static_cast<char*>(::operator new[](in.capacity, std::align_val_t{skeldarn::ReadBuffer::kAlignment})));
  if (in.size > in.capacity) {
    // The end as it stood at the open, read under the lock.
    char tail[skeldarn::kCtrlZSearch];
    std::size_t count = std::min<std::size_t>(sizeof tail, static_cast<std::size_t>(in.size));
    if (pread(in.fd, tail, count, static_cast<off_t>(in.size - count)) < 0) std::exit(1);
    lockWhole(in.fd, F_UNLCK);
  }
  return in;
}

// The next piece of the file: its length, 0 at the end.
std::size_t readOn(Input& in) {
  if (in.done >= in.size) return 0;
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(in.capacity, in.size - in.done));
  ssize_t got = pread(in.fd, in.buffer.get(), want, static_cast<off_t>(in.done));
  if (in.done == 0 && in.size <= in.capacity) lockWhole(in.fd, F_UNLCK);
  if (got <= 0) return 0;
  in.done += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

// The fields of a small file, as many as asked for: commas and line ends
// part them, a quote runs to the next quote.
std::vector<std::string> fields(const std::string& name, std::size_t count) {
  Input in = openInput(name);
  std::string text;
  for (std::size_t got; (got = readOn(in)) > 0;) text.append(in.buffer.get(), got);
  close(in.fd);
  std::vector<std::string> out;
  std::size_t at = 0;
  while (out.size() < count && at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::string field;
    if (at < text.size() && text[at] == '"') {
      std::size_t end = text.find('"', at + 1);
      if (end == std::string::npos) end = text.size();
      field = text.substr(at + 1, end - at - 1);
      at = end + 1;
    }
    std::size_t end = text.find_first_of(",\r", at);
    if (end == std::string::npos) end = text.size();
    if (field.empty()) field = text.substr(at, end - at);
    at = end + 1;
    if (at < text.size() && text[at - 1] == '\r' && text[at] == '\n') ++at;
    out.push_back(field);
  }
  if (out.size() < count) std::exit(1);
  return out;
}

// What the flush at the end of the run puts on disk: a descriptor of its
// own on each file written (taken before its first write), and whether a
// file was written in the working directory.
struct Held {
  dev_t device;
  ino_t inode;
  int fd;
};
std::vector<Held> held;
bool wroteHere = false;
bool knowFileSystem = false, knowWorkingFolder = false;

// A writer's file: whether its file system is a pseudo one (looked at
// once), and its folder (the working one, looked at once) kept to be
// synced.
void admitWriter(int fd) {
  if (!knowFileSystem) {
    knowFileSystem = true;
    struct statfs system;
    fstatfs(fd, &system);
  }
  if (!knowWorkingFolder) {
    knowWorkingFolder = true;
    struct stat info;
    stat(".", &info);
  }
}

void holdForFlush(int fd, const struct stat& info) {
  wroteHere = true;
  for (const Held& file : held) {
    if (file.device == info.st_dev && file.inode == info.st_ino) return;
  }
  held.push_back(Held{info.st_dev, info.st_ino, fcntl(fd, F_DUPFD_CLOEXEC, 0)});
}

void flushWritten() {
  for (const Held& file : held) {
    fdatasync(file.fd);
    close(file.fd);
  }
  if (wroteHere) {
    int dir = open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    fsync(dir);
    close(dir);
  }
}

int openForAppend(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR | kOpenFlags);
  if (fd >= 0) return fd;
  std::string found = lookIgnoringCase(name);
  if (!found.empty()) return open(found.c_str(), O_RDWR | kOpenFlags);
  return open(upper(name).c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
}

// One record at the end of a file: the open, the lock, a look at its end,
// one write, the close. `record` is made once the file is open.
template <class Record>
void appendRecord(const std::string& name, Record record) {
  int fd = openForAppend(name);
  lockWhole(fd, F_WRLCK);
  struct stat info;
  fstat(fd, &info);
  admitWriter(fd);
  auto size = static_cast<std::size_t>(info.st_size);
  if (size > 0) {
    char end[kAppendLook];
    std::size_t count = std::min(size, sizeof end);
    if (pread(fd, end, count, static_cast<off_t>(size - count)) < 0) std::exit(1);
  }
  std::string bytes = record();
  holdForFlush(fd, info);
  // At the end as the write finds it.
  iovec piece{bytes.data(), bytes.size()};
  if (pwritev2(fd, &piece, 1, -1, RWF_APPEND) < 0) std::exit(1);
  close(fd);
}

void twoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

void addition(const std::vector<std::string>& names, const std::string& identity) {
  appendRecord(names[1], [&] { return identity + "\r\n"; });
  appendRecord(names[2], [&] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::string line = identity + " has been added to VORNE.DAT on ";
    twoDigits(line, local.tm_mon + 1);
    line += '-';
    twoDigits(line, local.tm_mday);
    line += '-' + std::to_string(local.tm_year + 1900) + " at ";
    twoDigits(line, local.tm_hour);
    line += ':';
    twoDigits(line, local.tm_min);
    line += ':';
    twoDigits(line, local.tm_sec);
    return line + "\r\n";
  });
}

// The match list, piece by piece; an addition for each equal line as soon
// as the program would make it: once the byte after its carriage return
// has been read (or the file ends there).
void scan(const std::vector<std::string>& names, const std::string& identity) {
  Input in = openInput("SKELDARN.DAT");
  const std::string needle = identity + '\r';
  const std::size_t keep = identity.size() + 1;  // more of a line than this cannot be equal
  std::string line;                              // the start of a line that runs on into the next piece
  bool afterReturn = false;                      // the last piece ended with a carriage return
  bool equalAtEdge = false;                      // and that ended an equal line
  for (std::size_t got; (got = readOn(in)) > 0;) {
    const char* at = in.buffer.get();
    const char* end = at + got;
    const bool more = in.done < in.size;
    if (equalAtEdge) addition(names, identity);
    equalAtEdge = false;
    if (afterReturn && *at == '\n') ++at;
    afterReturn = false;
    if (!line.empty()) {
      const char* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
      line.append(at, std::min(static_cast<std::size_t>((cr ? cr : end) - at), keep));
      if (!cr) continue;
      bool equal = line == identity;
      line.clear();
      at = cr + 1;
      if (at == end) {
        afterReturn = true;
        equalAtEdge = equal && more;
        if (equal && !more) addition(names, identity);
        continue;
      }
      if (equal) addition(names, identity);
      if (*at == '\n') ++at;
    }
    const char* lineStart = at;
    while (const char* match =
               static_cast<const char*>(memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size()))) {
      bool starts =
          match == lineStart || match[-1] == '\r' || (match[-1] == '\n' && match - 2 >= lineStart && match[-2] == '\r');
      at = match + (starts ? needle.size() : 1);
      if (!starts) continue;
      if (at == end && more) {
        equalAtEdge = true;
        break;
      }
      addition(names, identity);
      if (at < end && *at == '\n') ++at;
      lineStart = at;
    }
    // What runs on into the next piece: the bytes after the last carriage
    // return.
    const char* lastReturn =
        static_cast<const char*>(memrchr(lineStart, '\r', static_cast<std::size_t>(end - lineStart)));
    const char* rest = lineStart;
    if (lastReturn) {
      rest = lastReturn + 1;
      afterReturn = rest == end;
      if (rest < end && *rest == '\n') ++rest;
    }
    line.assign(rest, std::min(static_cast<std::size_t>(end - rest), keep));
  }
  if (!line.empty() && line == identity) addition(names, identity);
  close(in.fd);
}

}  // namespace

int main() {
  // The run's user, whose own links the walk follows.
  (void)geteuid();
  // A standard stream that is closed is opened on /dev/null.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // The screen is cleared when there is one.
  int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    static const char kClear[] = "\x1b[0m\x1b[2J\x1b[H";
    if (write(terminal, kClear, sizeof kClear - 1) < 0) return 1;
  }
  std::vector<std::string> names = fields("SKELDARN.CFG", 3);
  std::string identity = fields(names[0], 2)[1];
  scan(names, identity);
  flushWritten();
  _exit(0);  // as the program ends: no exit handlers
}
