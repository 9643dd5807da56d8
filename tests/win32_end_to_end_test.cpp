#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "platform/win32_os.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"
#include "run_texts.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using Files = std::map<std::string, std::string>;

const std::string kShape = " has been added to VORNE.DAT on ##-##-#### at ##:##:##\r\n";

// Whether `text` is `identity` followed by the activity line's shape, with
// the run's local date and a time between `before` and `after` (the time
// text is rounded to the nearest second).
::testing::AssertionResult isActivityLine(std::string_view text, const std::string& identity, const SYSTEMTIME& before,
                                          const SYSTEMTIME& after) {
  std::string shape = identity + kShape;
  if (text.size() != shape.size()) return ::testing::AssertionFailure() << "length " << text.size();
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool fits = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
    if (!fits) return ::testing::AssertionFailure() << "at " << i << ": " << text;
  }
  std::size_t on = identity.size() + 32;
  char date[11];
  snprintf(date, sizeof date, "%02u-%02u-%04u", before.wMonth, before.wDay, before.wYear);
  if (before.wDay == after.wDay && text.substr(on, 10) != date) {
    return ::testing::AssertionFailure() << "date " << text.substr(on, 10) << ", not " << date;
  }
  auto seconds = [](int h, int m, int s) { return (h * 60 + m) * 60 + s; };
  std::string_view time = text.substr(on + 14, 8);
  int at = seconds(std::stoi(std::string(time.substr(0, 2))), std::stoi(std::string(time.substr(3, 2))),
                   std::stoi(std::string(time.substr(6, 2))));
  if (before.wDay == after.wDay && (at < seconds(before.wHour, before.wMinute, before.wSecond) ||
                                    at > seconds(after.wHour, after.wMinute, after.wSecond) + 1)) {
    return ::testing::AssertionFailure() << "time " << time << " outside the run";
  }
  return ::testing::AssertionSuccess();
}

class Win32EndToEnd : public Win32FolderTest {
 protected:
  void fresh() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void put(const Files& files) {
    for (const auto& [name, bytes] : files) writeFile(dir_ / name, bytes);
  }
  std::string get(const std::string& name) { return readFile(dir_ / name); }
  bool has(const std::string& name) { return fs::exists(dir_ / name); }

  // Runs the program and checks what every run must: exit status 0, and
  // nothing on standard output.
  BinaryOutcome run() {
    GetLocalTime(&before_);
    BinaryOutcome outcome = runBinary(dir_);
    GetLocalTime(&after_);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.out, "");
    return outcome;
  }
  // The activity log as lines for `identity`, each checked against the run.
  void expectActivity(const std::string& log, const std::string& identity, std::size_t lines, std::size_t from = 0) {
    std::size_t length = identity.size() + kShape.size();
    ASSERT_EQ(log.size(), from + lines * length) << log;
    for (std::size_t at = from; at < log.size(); at += length) {
      EXPECT_TRUE(isActivityLine(std::string_view(log).substr(at, length), identity, before_, after_));
    }
  }

  SYSTEMTIME before_{}, after_{};
};

TEST_F(Win32EndToEnd, AGoodRunAddsEveryEqualLine) {
  put({{"SKELDARN.CFG", kStandardConfig},
       {"source.txt", "first,abc\r\n"},
       {"SKELDARN.DAT", "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n"}});
  auto outcome = run();
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(get("TARGET.LST"), "abc\r\nabc\r\nabc\r\n");
  expectActivity(get("ACTIVITY.LOG"), "abc", 3);
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

TEST_F(Win32EndToEnd, PathsMayNameADriveAndEitherSeparator) {
  std::string folder = utf8(dir_);
  put({{"SKELDARN.CFG", "\"" + folder + "\\in\\Source.txt\",\"" + folder + "/out/list.lst\",log.txt"},
       {"in/Source.txt", "x,abc"},
       {"out/.keep", ""},
       {"SKELDARN.DAT", "abc\r\n"}});
  run();
  EXPECT_EQ(get("out/LIST.LST"), "abc\r\n");
  expectActivity(get("LOG.TXT"), "abc", 1);
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

TEST_F(Win32EndToEnd, AListEndingInCtrlZIsContinuedOverIt) {
  const std::string older = "older has been added to VORNE.DAT on 01-02-2003 at 04:05:06\r\n";
  put({{"SKELDARN.CFG", kStandardConfig},
       {"SOURCE.TXT", "x,abc"},
       {"SKELDARN.DAT", "abc"},
       {"TARGET.LST", "old\r\n\x1a"},
       {"ACTIVITY.LOG", older + std::string(3, '\x1a')}});
  run();
  EXPECT_EQ(get("TARGET.LST"), "old\r\nabc\r\n");
  std::string log = get("ACTIVITY.LOG");
  EXPECT_EQ(log.substr(0, older.size()), older);
  expectActivity(log, "abc", 1, older.size());
}

TEST_F(Win32EndToEnd, AMatchListThatIsItsOwnTargetIsScannedAsItStood) {
  put({{"SKELDARN.CFG", "SOURCE.TXT,skeldarn.dat,ACTIVITY.LOG"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\nabc\r\n"}});
  run();
  EXPECT_EQ(get("SKELDARN.DAT"), "abc\r\nabc\r\nabc\r\nabc\r\n");
  expectActivity(get("ACTIVITY.LOG"), "abc", 2);
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

struct ErrorCase {
  const char* name;
  Files files;
  int number;
  Files after;  // files that must then hold exactly this
};

TEST_F(Win32EndToEnd, EachFailureIsOneRecordInTheErrorLog) {
  const std::string longIdentity(32697, 'i');
  const ErrorCase cases[] = {
      {"no configuration", {}, 53, {}},
      {"too few paths", {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST\r\n"}}, 62, {}},
      {"no source", {{"SKELDARN.CFG", kStandardConfig}}, 53, {}},
      {"source in a missing folder", {{"SKELDARN.CFG", "NODIR\\SOURCE.TXT,T,A"}}, 76, {}},
      {"source in a missing folder on a drive", {{"SKELDARN.CFG", "C:\\NO-SUCH-SKELDARN-FOLDER\\SOURCE.TXT,T,A"}}, 76, {}},
      {"source name Windows forbids", {{"SKELDARN.CFG", "\"A<B.TXT\",T,A"}}, 76, {}},
      {"empty source name", {{"SKELDARN.CFG", "\"\",T,A"}}, 64, {}},
      {"wild source name", {{"SKELDARN.CFG", "*.TXT,T,A"}}, 64, {}},
      {"one field in the source", {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "lonely\r\n"}}, 62, {}},
      {"no match list", {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}}, 53, {}},
      {"target is a folder",
       {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"TARGET.LST/x", ""}},
       75, {}},
      {"target in a missing folder",
       {{"SKELDARN.CFG", "SOURCE.TXT,NO\\T.LST,A"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}}, 76, {}},
      {"target is the null device",
       {{"SKELDARN.CFG", "SOURCE.TXT,NUL,A"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}}, 54, {}},
      {"empty target name",
       {{"SKELDARN.CFG", "SOURCE.TXT,,A"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}}, 64, {}},
      {"activity log is a folder",
       {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"ACTIVITY.LOG/x", ""}},
       75, {{"TARGET.LST", "abc\r\n"}}},
      {"identity too long for the activity line",
       {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x," + longIdentity}, {"SKELDARN.DAT", longIdentity}},
       15, {}},
      {"error log ending in Ctrl-Z", {{"SKELDARN.ERR", record(62) + "\x1a"}}, 53, {{"SKELDARN.ERR", record(62) + record(53)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    put(c.files);
    auto outcome = run();
    EXPECT_EQ(outcome.err, "");
    if (!c.after.count("SKELDARN.ERR")) {
      EXPECT_EQ(get("SKELDARN.ERR"), record(c.number));
    }
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(get(name).size(), bytes.size()) << name;
    for (const auto& [name, bytes] : c.after) EXPECT_TRUE(get(name) == bytes) << name;
  }
}

TEST_F(Win32EndToEnd, WithNoConsoleTheFatalReportGoesToStandardError) {
  put({{"SKELDARN.ERR/x", ""}});
  auto outcome = run();
  EXPECT_EQ(outcome.err, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\r\n");
}

// Every file of the folder with its bytes.
Files folderFiles(const fs::path& dir) {
  Files all;
  for (auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) all[fs::relative(entry.path(), dir).generic_string()] = readFile(entry.path());
  }
  return all;
}

// The options on Windows: the exit status on request (the task's last
// result), refused words, and texts whose lines all end in CR LF.
TEST_F(Win32EndToEnd, TheOptionsSayHowTheRunEnded) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::wstring> arguments;
    DWORD status;
    Files after;  // files the run leaves changed or new, with their bytes
    std::string err;
  };
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "other\r\n"}};
  const std::string refusal = "'\r\nTry 'skeldarn --help' for more information.\r\n";
  const Case cases[] = {
      {"nothing recorded", good, {L"--exit-status"}, 0, {}, ""},
      {"nothing recorded, without the option", good, {}, 0, {}, ""},
      {"an error recorded", {}, {L"--exit-status"}, 1, {{"SKELDARN.ERR", record(53)}}, ""},
      {"an error recorded, without the option", {}, {}, 0, {{"SKELDARN.ERR", record(53)}}, ""},
      {"the fatal report", {{"SKELDARN.ERR/x", ""}}, {L"nightly", L"--exit-status"}, 2, {},
       "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\r\n"},
      {"a misspelt option", good, {L"--chek"}, 2, {}, "skeldarn: unrecognized option '--chek" + refusal},
      {"a short option", {}, {L"-h"}, 2, {}, "skeldarn: unrecognized option '-h" + refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    put(c.files);
    BinaryOutcome outcome = runBinary(dir_, c.arguments);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    Files want = c.files;
    for (const auto& [name, bytes] : c.after) want[name] = bytes;
    EXPECT_TRUE(folderFiles(dir_) == want) << "the folder holds other files or bytes";
  }
}

TEST_F(Win32EndToEnd, HelpNamesTheManualBesideTheProgramInWindowsLineEnds) {
  BinaryOutcome outcome = runBinary(dir_, {L"--help"});
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_NE(outcome.out.find("MANUAL.TXT"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("man skeldarn"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("\r\nError  53  on line  0 \r\n"), std::string::npos) << outcome.out;
  for (std::size_t at = outcome.out.find('\n'); at != std::string::npos; at = outcome.out.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && outcome.out[at - 1] == '\r') << "a bare line feed at byte " << at;
  }
  EXPECT_TRUE(folderFiles(dir_).empty());
}

TEST_F(Win32EndToEnd, RunsStartedTogetherLoseNoRecord) {
  constexpr int kRuns = 16, kMatches = 5;
  std::string list;
  for (int i = 0; i < kMatches; ++i) list += "abc\r\nother\r\n";
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", list}});
  GetLocalTime(&before_);
  for (const auto& outcome : runBinaryTogether(dir_, kRuns)) {
    EXPECT_TRUE(outcome.exited && outcome.status == 0);
  }
  GetLocalTime(&after_);
  std::string target = get("TARGET.LST");
  std::string expected;
  for (int i = 0; i < kRuns * kMatches; ++i) expected += "abc\r\n";
  EXPECT_EQ(target.size(), expected.size());
  EXPECT_TRUE(target == expected) << "records lost or mixed";
  expectActivity(get("ACTIVITY.LOG"), "abc", kRuns * kMatches);
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

// Another run writing the target list, by way of the same layer.
class OtherRun {
 public:
  std::optional<std::uint16_t> open(const fs::path& file) {
    OsResult opened = os_.openFile(utf8(file), kAccessReadWrite);
    if (opened.failed) return std::nullopt;
    return static_cast<std::uint16_t>(opened.value);
  }
  void close(std::uint16_t handle) { os_.closeFile(handle); }

 private:
  Win32Os os_;
};

TEST_F(Win32EndToEnd, ATargetListLockedTooLongIsASharingViolation) {
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"TARGET.LST", "old\r\n"}});
  OtherRun other;
  auto holding = other.open(dir_ / "TARGET.LST");
  ASSERT_TRUE(holding);
  auto started = std::chrono::steady_clock::now();
  run();
  auto waited = std::chrono::steady_clock::now() - started;
  other.close(*holding);
  EXPECT_GE(waited, std::chrono::seconds(9)) << "gave up without waiting";
  EXPECT_EQ(get("TARGET.LST"), "old\r\n");
  EXPECT_EQ(get("SKELDARN.ERR"), record(70));
}

TEST_F(Win32EndToEnd, ARunWaitsForAnotherToFinishWriting) {
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"TARGET.LST", "old\r\n"}});
  // Two channels of the other run on the file: the lock lasts until the last.
  OtherRun other;
  auto first = other.open(dir_ / "TARGET.LST");
  auto second = other.open(dir_ / "target.lst");
  ASSERT_TRUE(first && second);
  other.close(*first);
  std::thread closeLater([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    other.close(*second);
  });
  auto started = std::chrono::steady_clock::now();
  run();
  auto waited = std::chrono::steady_clock::now() - started;
  closeLater.join();
  EXPECT_GE(waited, std::chrono::milliseconds(1400)) << "did not wait for the other run";
  EXPECT_LT(waited, std::chrono::seconds(9));
  EXPECT_EQ(get("TARGET.LST"), "old\r\nabc\r\n");
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

TEST(Win32TestMain, ACrashFailsTheTestProgram) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --crash-probe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                             &startup, &process));
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0) << "a crash waited for someone";
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(status, 3u);
}

}  // namespace
}  // namespace skeldarn
