// What a run of the built program waits for, and for how long: devices and
// pipes that give nothing, files another program holds, records another run
// is still writing.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "folder_snapshot.h"
#include "platform/win32_os.h"
#include "run_texts.h"
#include "short_wait_program.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A run that waits about ten seconds for silence ends well within this; one
// that waits for ever is ended here and fails.
constexpr auto kTimeLimit = 25s;
// The waits that the short-wait program sits out instead of the real one.
const std::wstring& shortWaitProgram() {
  static const std::wstring path = fullPathOf(kShortWaitProgram);
  return path;
}

std::string contents(const fs::path& file) { return fs::exists(file) ? readFile(file) : "(missing)"; }

// A pipe served by the test: the run reads it as its source file; the test
// writes `given` once the run has connected, then stays silent until it is
// closed.
class SilentPipe {
 public:
  SilentPipe(const std::string& tag, std::string given) : given_(std::move(given)) {
    name_ = "\\\\.\\pipe\\skeldarn-" + std::to_string(GetCurrentProcessId()) + "-" + tag;
    std::wstring wide(name_.begin(), name_.end());
    server_ = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (server_ != INVALID_HANDLE_VALUE && !given_.empty()) {
      writer_ = std::thread([this] {
        if (ConnectNamedPipe(server_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
          DWORD put = 0;
          WriteFile(server_, given_.data(), static_cast<DWORD>(given_.size()), &put, nullptr);
        }
      });
    }
  }
  ~SilentPipe() {
    if (writer_.joinable()) {
      // A run that never connected leaves the writer waiting: connect for it.
      std::wstring wide(name_.begin(), name_.end());
      HANDLE wake = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      writer_.join();
      if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
    }
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
  }
  bool ready() const { return server_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }

 private:
  std::string name_, given_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  std::thread writer_;
};

class Win32Waits : public Win32FolderTest {
 protected:
  fs::path folder(const std::string& name) {
    fs::path dir = dir_ / name;
    fs::create_directories(dir);
    return dir;
  }
};

// Whether the name opens on this host: a device that is not there cannot
// hold a run.
bool deviceThere(const std::wstring& name) {
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// The short-wait program's device wait; the pipes below wait the real one.
TEST_F(Win32Waits, ADeviceThatGivesNothingEndsTheSourceInTime) {
  struct Case {
    const char* what;
    std::wstring device;
    bool check;
  };
  const Case cases[] = {
      {"a serial port", L"COM1", false},
      {"the auxiliary device", L"AUX", false},
      {"a serial port by its Linux path", L"Z:\\dev\\ttyS0", false},
      {"a new pseudo-terminal", L"Z:\\dev\\ptmx", false},
      // --check reads it as a run does, and ends as soon.
      {"a serial port, under --check", L"COM1", true},
      {"a new pseudo-terminal, under --check", L"Z:\\dev\\ptmx", true},
  };
  std::vector<const Case*> tried;
  std::vector<fs::path> dirs;
  std::vector<Started> runs;
  // All at once: each waits out the same wait.
  for (const auto& c : cases) {
    if (!deviceThere(c.device)) continue;  // not on this host
    tried.push_back(&c);
    dirs.push_back(folder(std::to_string(dirs.size())));
    layOut(dirs.back(), {{"SKELDARN.CFG", std::string(c.device.begin(), c.device.end()) + ",TARGET.LST,ACTIVITY.LOG"},
                      {"SKELDARN.DAT", "abc\r\n"}});
    runs.push_back(startBinary(dirs.back(), DETACHED_PROCESS, c.check ? L"--check" : L"", shortWaitProgram()));
  }
  if (tried.empty()) GTEST_SKIP() << "no serial device on this host";
  const auto deadline = Clock::now() + kTimeLimit;
  for (auto& run : runs) ResumeThread(run.process.hThread);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(tried[i]->what);
    BinaryOutcome outcome = finishBy(runs[i], deadline);
    EXPECT_TRUE(outcome.exited) << "still reading after " << kTimeLimit.count() << " s";
    if (tried[i]->check) {
      EXPECT_EQ(outcome.status, 1u) << outcome.out;
      EXPECT_EQ(contents(dirs[i] / "SKELDARN.ERR"), "(missing)");
    } else {
      EXPECT_EQ(outcome.status, 0u);
      EXPECT_EQ(contents(dirs[i] / "SKELDARN.ERR"), record(62));
    }
  }
}

TEST_F(Win32Waits, APipeWhoseWriterStaysSilentEndsInTime) {
  struct Case {
    const char* what;
    std::string given;  // before the pipe falls silent
    bool check;
    std::string target;  // after the run
    std::string error;
  };
  const Case cases[] = {
      {"nothing at all", "", false, "(missing)", record(62)},
      {"a field, then silence", "x,", false, "(missing)", record(62)},
      {"both fields, the second cut short by silence", "x,ab", false, "ab\r\n", "(missing)"},
      {"nothing at all, under --check", "", true, "(missing)", "(missing)"},
  };
  struct Running {
    fs::path dir;
    std::unique_ptr<SilentPipe> pipe;
    Started started;
  };
  std::vector<Running> runs;
  int row = 0;
  // All at once: each waits out the same ten seconds.
  for (const auto& c : cases) {
    Running running;
    running.dir = folder(std::to_string(++row));
    running.pipe = std::make_unique<SilentPipe>(std::to_string(row), c.given);
    ASSERT_TRUE(running.pipe->ready());
    layOut(running.dir, {{"SKELDARN.CFG", running.pipe->name() + ",TARGET.LST,ACTIVITY.LOG"},
                      {"SKELDARN.DAT", "abc\r\nab\r\n"}});
    running.started = startBinary(running.dir, DETACHED_PROCESS, c.check ? L"--check" : L"");
    runs.push_back(std::move(running));
  }
  const auto deadline = Clock::now() + kTimeLimit;
  for (auto& running : runs) ResumeThread(running.started.process.hThread);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    BinaryOutcome outcome = finishBy(runs[i].started, deadline);
    EXPECT_TRUE(outcome.exited) << "still reading the pipe after " << kTimeLimit.count() << " s";
    EXPECT_EQ(outcome.status, c.check ? 1u : 0u) << outcome.out;
    EXPECT_EQ(contents(runs[i].dir / "TARGET.LST"), c.target);
    EXPECT_EQ(contents(runs[i].dir / "SKELDARN.ERR"), c.error);
  }
}

// Holds a file with no sharing at all, as an editor or a virus scanner may.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& file) {
    handle_ = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~HeldFile() { release(); }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A row of its own each, for CTest to run side by side. A file held for
// longer than a run waits is the short-wait program's wait.
struct HeldCase {
  const char* what;
  std::string held;
  bool longer;  // than a run waits; else for a moment, 1.5 s
  int error;    // 0: the run makes its addition
  bool check = false;
};
const HeldCase kHeldCases[] = {
    {"the configuration, for a moment", "SKELDARN.CFG", false, 0},
    {"the source file, for a moment", "SOURCE.TXT", false, 0},
    {"the match list, for a moment", "SKELDARN.DAT", false, 0},
    {"the target list, for a moment", "TARGET.LST", false, 0},
    {"the activity log, for a moment", "ACTIVITY.LOG", false, 0},
    {"the target list, for longer than a run waits", "TARGET.LST", true, 70},
    {"the source file, for a moment, under --check", "SOURCE.TXT", false, 0, true},
    // The check reads what a run reads, and waits for each file once, as
    // long as a run would, not once more for asking.
    {"the configuration, for longer than a run waits, under --check", "SKELDARN.CFG", true, 70, true},
    {"the source file, for longer than a run waits, under --check", "SOURCE.TXT", true, 70, true},
    {"the match list, for longer than a run waits, under --check", "SKELDARN.DAT", true, 70, true},
    {"the target list, for longer than a run waits, under --check", "TARGET.LST", true, 70, true},
};

void PrintTo(const HeldCase& row, std::ostream* out) { *out << row.what; }

class Win32HeldFileWaits : public Win32Waits, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(Win32HeldFileWaits, AFileAnotherProgramHoldsIsWaitedForAsALockIs) {
  const HeldCase& c = GetParam();
  const std::chrono::milliseconds hold = c.longer ? std::chrono::milliseconds(kShortWait + 3s) : 1500ms;
  fs::path dir = folder("held");
  layOut(dir, {{"SKELDARN.CFG", kStandardConfig},
            {"SOURCE.TXT", "x,abc"},
            {"SKELDARN.DAT", "abc\r\n"},
            {"TARGET.LST", "old\r\n"},
            {"ACTIVITY.LOG", ""}});
  HeldFile holder(dir / c.held);
  ASSERT_TRUE(holder.held());
  std::thread releaseLater([&] {
    std::this_thread::sleep_for(hold);
    holder.release();
  });
  auto started = Clock::now();
  BinaryOutcome outcome = runBinaryWithin(dir, kTimeLimit, c.check ? L"--check" : L"",
                                          c.longer ? shortWaitProgram() : programPath());
  auto waited = Clock::now() - started;
  releaseLater.join();
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, c.check && c.error ? 1u : 0u) << outcome.out;
  if (c.error == 0) {
    EXPECT_LT(waited, hold + 3s) << "waited on after the file was let go";
  }
  if (c.check && c.error) {
    EXPECT_LT(waited, kShortWaitAtMost) << "the check waited far past a run's wait";
    EXPECT_NE(outcome.out.find("records error " + std::to_string(c.error)), std::string::npos) << outcome.out;
    EXPECT_EQ(contents(dir / "TARGET.LST"), "old\r\n");
    EXPECT_EQ(contents(dir / "SKELDARN.ERR"), "(missing)");
  } else if (c.check) {
    EXPECT_GE(waited, hold - 100ms) << "did not wait for the file";
    EXPECT_EQ(contents(dir / "TARGET.LST"), "old\r\n");
    EXPECT_EQ(contents(dir / "SKELDARN.ERR"), "(missing)");
  } else if (c.error == 0) {
    EXPECT_GE(waited, hold - 100ms) << "did not wait for the file";
    EXPECT_EQ(contents(dir / "TARGET.LST"), "old\r\nabc\r\n");
    EXPECT_EQ(contents(dir / "SKELDARN.ERR"), "(missing)");
  } else {
    EXPECT_GE(waited, kShortWaitAtLeast) << "gave up without waiting";
    EXPECT_LT(waited, kShortWaitAtMost) << "waited far past its wait";
    EXPECT_EQ(contents(dir / "TARGET.LST"), "old\r\n");
    EXPECT_EQ(contents(dir / "SKELDARN.ERR"), record(c.error));
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, Win32HeldFileWaits, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& row) { return caseName(row.param.what); });

TEST_F(Win32Waits, AReaderWaitsForARecordAnotherRunIsWriting) {
  struct Case {
    const char* what;
    std::string file;           // written by the other run, under its lock
    std::string first, second;  // the record in two writes, a moment apart
    Files files;
    std::string target;
  };
  const Case cases[] = {
      {"the source file", "SOURCE.TXT", "x,ab", "c\r\n",
       {{"SKELDARN.CFG", kStandardConfig}, {"SKELDARN.DAT", "abc\r\n"}}, "abc\r\n"},
      {"the match list", "SKELDARN.DAT", "abc\r\nab", "c\r\n",
       {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}}, "abc\r\nabc\r\n"},
      {"the configuration", "SKELDARN.CFG", "SOURCE.TXT,TARG", "ET.LST,ACTIVITY.LOG\r\n",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}}, "abc\r\n"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = folder(std::to_string(++row));
    layOut(dir, c.files);
    layOut(dir, {{c.file, ""}});
    Win32Os other;
    OsResult opened = other.openFile(utf8(dir / c.file), FileAccess::ReadWrite);
    ASSERT_FALSE(opened.failed());
    auto handle = static_cast<std::uint16_t>(opened.value);
    auto write = [&](const std::string& bytes) {
      other.writeFile(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    write(c.first);
    Started started = startBinary(dir);
    auto begun = Clock::now();
    ResumeThread(started.process.hThread);
    std::this_thread::sleep_for(1500ms);
    write(c.second);
    other.closeFile(handle);
    BinaryOutcome outcome = finishWithin(started, kTimeLimit);
    EXPECT_TRUE(outcome.exited);
    EXPECT_LT(Clock::now() - begun, 1500ms + 3s) << "waited on after the record was whole";
    EXPECT_EQ(contents(dir / "TARGET.LST"), c.target) << "read the record before it was whole";
    EXPECT_EQ(contents(dir / "SKELDARN.ERR"), "(missing)");
  }
}

}  // namespace
}  // namespace skeldarn
