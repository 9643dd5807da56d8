#pragma once
// Another program holding a write lock on a whole file: a child process
// that takes the lock, says so, and keeps it until it is let go (this
// object's end) or ten seconds have passed.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace skeldarn::testing {

class PosixLockHolder {
 public:
  // None when the child could not be started or could not lock the file.
  static std::unique_ptr<PosixLockHolder> hold(const std::string& file) {
    int locked[2], release[2];
    if (pipe(locked) != 0) return nullptr;
    if (pipe(release) != 0) {
      close(locked[0]);
      close(locked[1]);
      return nullptr;
    }
    pid_t child = fork();
    if (child == 0) {
      alarm(10);  // never outlives a test that failed before it let go
      close(locked[0]);
      close(release[1]);
      int fd = open(file.c_str(), O_RDWR);
      flock lock{};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const char done = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!write(locked[1], &done, 1);
      char ignored;
      (void)!read(release[0], &ignored, 1);
      _exit(0);
    }
    close(locked[1]);
    close(release[0]);
    if (child < 0) {
      close(locked[0]);
      close(release[1]);
      return nullptr;
    }
    char done = 'n';
    (void)!read(locked[0], &done, 1);
    close(locked[0]);
    std::unique_ptr<PosixLockHolder> holder(new PosixLockHolder(child, release[1]));
    if (done != 'y') return nullptr;
    return holder;
  }

  ~PosixLockHolder() {
    close(release_);
    waitpid(child_, nullptr, 0);
  }
  PosixLockHolder(const PosixLockHolder&) = delete;
  PosixLockHolder& operator=(const PosixLockHolder&) = delete;

  pid_t processId() const { return child_; }

 private:
  PosixLockHolder(pid_t child, int release) : child_(child), release_(release) {}

  pid_t child_;
  int release_;
};

}  // namespace skeldarn::testing
