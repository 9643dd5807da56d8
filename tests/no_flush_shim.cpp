// Preloaded into a program (LD_PRELOAD), makes its flushes no-ops: fsync and
// fdatasync report success without asking the system, as a program that
// never flushes would leave its files. NO_FLUSH_OF=files leaves only the
// files unflushed (a folder's fsync goes through), NO_FLUSH_OF=folders only
// the folders; unset, nothing is flushed.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool skipped(int fd) {
  const char* of = getenv("NO_FLUSH_OF");
  if (of == nullptr) return true;
  struct stat info {};
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  return strcmp(of, folder ? "folders" : "files") == 0;
}

using SyncCall = int (*)(int);

int flush(const char* name, int fd) {
  if (skipped(fd)) return 0;
  auto call = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name));
  return call ? call(fd) : 0;
}

}  // namespace

extern "C" int fsync(int fd) { return flush("fsync", fd); }

extern "C" int fdatasync(int fd) { return flush("fdatasync", fd); }
