#pragma once
// Runs the built program as a user would: in a directory of its own as the
// working directory, with standard input closed, no controlling terminal,
// and standard output and error captured. A run that has not ended after its
// time limit is killed, so a hang fails the test instead of holding it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "scratch_folder.h"

namespace skeldarn::testing {

namespace fs = std::filesystem;

// Found when the build was configured; empty when it was not there.
inline const char* kFakeTimeLibrary = SKELDARN_FAKETIME_LIBRARY;
inline constexpr uid_t kNobody = 65534;

// For tests that fix the clock: fails, saying what to install, when the
// library is missing.
inline ::testing::AssertionResult haveFakeTime() {
  if (*kFakeTimeLibrary != '\0' && fs::exists(kFakeTimeLibrary)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cannot run: libfaketime was not found (install the Debian package faketime)";
}
// For tests that run the program under a tool (strace).
inline ::testing::AssertionResult haveTool(const std::string& name) {
  if (system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cannot run: " << name << " is not installed";
}

// Where the program's standard output leads.
enum class StandardOutput {
  Captured,
  Full,        // /dev/full: every write fails as a full disk
  Closed,      // no descriptor 1 at all
  ClosedPipe,  // a pipe whose reader has gone
};

// Where the program's standard error leads.
enum class StandardError {
  Captured,
  ClosedPipe,  // a pipe whose reader has gone
};

struct BinaryRun {
  // "YYYY-MM-DD hh:mm:ss[.f]" in the run's zone, or "@seconds[.f]" since the
  // epoch (for a local time that comes twice), frozen; or "-seconds", the
  // real clock set back that far.
  std::optional<std::string> fixedClock;
  std::string timeZone = "UTC";
  bool unprivileged = false;              // as user nobody, so permissions hold
  std::optional<rlim_t> fileSizeLimit;
  std::optional<rlim_t> addressSpaceLimit;  // bytes, as `ulimit -v` sets it
  std::vector<std::string> wrapper;  // a command the program runs under
  std::vector<std::string> arguments;
  std::string program = SKELDARN_BINARY;
  StandardOutput standardOutput = StandardOutput::Captured;
  StandardError standardError = StandardError::Captured;
  std::chrono::seconds timeLimit{30};  // well past the longest wait of a run
};

inline BinaryRun withFixedClock(std::string when) {
  BinaryRun how;
  how.fixedClock = std::move(when);
  return how;
}
// Runs as user nobody, so permissions hold even for root. The build tree
// may lie where that user cannot reach it (a checkout in a private folder),
// so the runs use a copy of the program in a folder of its own, removed
// with this.
class NobodyProgram {
 public:
  NobodyProgram() {
    chmod(dir_.path().c_str(), 0755);
    how_.unprivileged = true;
    how_.program = (dir_.path() / "skeldarn").string();
    fs::copy_file(SKELDARN_BINARY, how_.program, fs::copy_options::overwrite_existing);
  }

  const BinaryRun& how() const { return how_; }

 private:
  ScratchFolder dir_;
  BinaryRun how_;
};
inline BinaryRun withArguments(std::vector<std::string> arguments) {
  BinaryRun how;
  how.arguments = std::move(arguments);
  return how;
}
inline BinaryRun withFileSizeLimit(rlim_t bytes) {
  BinaryRun how;
  how.fileSizeLimit = bytes;
  return how;
}

struct BinaryOutcome {
  bool exited = false;
  bool timedOut = false;  // killed at the time limit
  int status = -1;
  int signal = 0;
  std::string out, err;
};

inline std::string drain(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

// In a child: sets the process up as the run asks, then becomes the program.
[[noreturn]] inline void execSkeldarn(const fs::path& dir, const BinaryRun& how, int out, int err) {
  setsid();  // no controlling terminal: the screen falls back to stderr
  if (chdir(dir.c_str()) != 0) _exit(120);
  close(0);
  dup2(out, 1);
  dup2(err, 2);
  if (out > 2) close(out);
  if (err > 2 && err != out) close(err);
  if (how.standardOutput == StandardOutput::Full) {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    close(full);
  } else if (how.standardOutput == StandardOutput::Closed) {
    close(1);
  } else if (how.standardOutput == StandardOutput::ClosedPipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(123);
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
  }
  if (how.standardError == StandardError::ClosedPipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(123);
    close(ends[0]);
    dup2(ends[1], 2);
    close(ends[1]);
  }
  setenv("TZ", how.timeZone.c_str(), 1);
  if (how.fixedClock) {
    setenv("LD_PRELOAD", kFakeTimeLibrary, 1);
    const bool sinceEpoch = how.fixedClock->starts_with('@');
    if (sinceEpoch) setenv("FAKETIME_FMT", "%s", 1);
    setenv("FAKETIME", how.fixedClock->c_str() + (sinceEpoch ? 1 : 0), 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  }
  if (how.fileSizeLimit) {
    rlimit limit{*how.fileSizeLimit, *how.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (how.addressSpaceLimit) {
    rlimit limit{*how.addressSpaceLimit, *how.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (how.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(121);
  }
  std::vector<std::string> words = how.wrapper;
  words.push_back(how.program);
  words.insert(words.end(), how.arguments.begin(), how.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(122);
}

inline BinaryOutcome outcomeOf(int status) {
  BinaryOutcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

// Reads both pipes to their end, or until the deadline; a pipe read to its
// end is closed and set to -1.
inline bool drainUntil(int& out, int& err, std::string& outBytes, std::string& errBytes,
                       std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[2] = {&outBytes, &errBytes};
  int* ends[2] = {&out, &err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = *ends[i] = -1;
      }
    }
  }
  return true;
}

inline BinaryOutcome runBinary(const fs::path& dir, const BinaryRun& how = {}) {
  // Pipes, not files: a file-size limit of the child must not cut them.
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    close(err[0]);
    execSkeldarn(dir, how, out[1], err[1]);
  }
  close(out[1]);
  close(err[1]);
  std::string stdoutBytes, stderrBytes;
  bool ended = drainUntil(out[0], err[0], stdoutBytes, stderrBytes, std::chrono::steady_clock::now() + how.timeLimit);
  if (!ended) {
    // The whole session: a wrapper's children too.
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    if (out[0] >= 0) stdoutBytes += drain(out[0]);
    if (err[0] >= 0) stderrBytes += drain(err[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  BinaryOutcome outcome = outcomeOf(status);
  outcome.timedOut = !ended;
  outcome.out = std::move(stdoutBytes);
  outcome.err = std::move(stderrBytes);
  return outcome;
}

// Starts `count` runs in the same directory at the same moment. They share
// one time limit: a run still going at its end is killed (its outcome says
// so), so runs that wait for each other's locks cannot hold the test.
inline std::vector<BinaryOutcome> runBinaryTogether(const fs::path& dir, int count,
                                                    std::chrono::seconds timeLimit = std::chrono::seconds(30)) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  int devNull = open("/dev/null", O_WRONLY);
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      char go;
      (void)!read(gate[0], &go, 1);  // returns once the gate closes
      close(gate[0]);
      execSkeldarn(dir, BinaryRun{}, devNull, devNull);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);
  close(devNull);
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  std::vector<std::optional<BinaryOutcome>> ended(children.size());
  for (std::size_t running = children.size(); running > 0 && std::chrono::steady_clock::now() < deadline;) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (!ended[i] && waitpid(children[i], &status, WNOHANG) == children[i]) {
        ended[i] = outcomeOf(status);
        --running;
      }
    }
    if (running > 0) usleep(10000);
  }
  std::vector<BinaryOutcome> outcomes;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!ended[i]) {
      kill(-children[i], SIGKILL);
      kill(children[i], SIGKILL);
      int status = 0;
      waitpid(children[i], &status, 0);
      ended[i] = outcomeOf(status);
      ended[i]->timedOut = true;
    }
    outcomes.push_back(*ended[i]);
  }
  return outcomes;
}

}  // namespace skeldarn::testing
