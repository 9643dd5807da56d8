// Preloaded into a program (LD_PRELOAD), makes its flushes no-ops: fsync and
// fdatasync report success without asking the system, the way a program
// that never flushes would leave its files. With NO_FLUSH_KEEPS_FOLDERS set,
// a folder's fsync still goes through, so only the files' data is left
// unflushed.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool passesThrough(int fd) {
  if (getenv("NO_FLUSH_KEEPS_FOLDERS") == nullptr) return false;
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

using SyncCall = int (*)(int);

int realCall(const char* name, int fd) {
  auto call = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name));
  return call ? call(fd) : 0;
}

}  // namespace

extern "C" int fsync(int fd) { return passesThrough(fd) ? realCall("fsync", fd) : 0; }

extern "C" int fdatasync(int fd) { return passesThrough(fd) ? realCall("fdatasync", fd) : 0; }
