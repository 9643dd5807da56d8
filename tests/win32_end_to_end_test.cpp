#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "activity_record.h"
#include "check_forecast.h"
#include "error_rows.h"
#include "folder_snapshot.h"
#include "platform/win32_os.h"
#include "run_texts.h"
#include "runs_together.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

// Whether `text` is the activity record for `identity` with the run's local
// date and a time between `before` and `after` (the time text is rounded to
// the nearest second).
::testing::AssertionResult isActivityLine(std::string_view text, const std::string& identity, const SYSTEMTIME& before,
                                          const SYSTEMTIME& after) {
  if (undated(std::string(text)) != undatedRecord(identity)) return ::testing::AssertionFailure() << text;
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
  void fresh(const Files& files = {}) {
    emptyFolder();
    layOut(dir_, files);
  }
  Files snapshot() { return skeldarn::testing::snapshot(dir_); }

  // Runs the program and checks what every run must: exit status 0, and
  // nothing on standard output.
  BinaryOutcome run(std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    GetLocalTime(&before_);
    BinaryOutcome outcome = runBinaryWithin(dir_, limit);
    GetLocalTime(&after_);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.out, "");
    return outcome;
  }
  // The folder must be `expected`, dates and times aside; every activity
  // record that was not there before carries a date and time of the run.
  void expectFolder(const Files& start, const Files& expected) {
    Files got = snapshot();
    EXPECT_TRUE(sameFolder(undated(got), undated(withDirectories(expected))));
    for (const auto& [name, bytes] : got) {
      std::string old = start.count(name) ? start.at(name) : "";
      for (std::size_t from = 0, end; (end = bytes.find("\r\n", from)) != std::string::npos; from = end + 2) {
        std::string line = bytes.substr(from, end + 2 - from);
        std::size_t added = line.find(" has been added to VORNE.DAT on ");
        if (added == std::string::npos || old.find(line) != std::string::npos) continue;
        EXPECT_TRUE(isActivityLine(line, line.substr(0, added), before_, after_)) << name;
      }
    }
  }

  SYSTEMTIME before_{}, after_{};
};

struct GoodRunCase {
  const char* name;
  Files files;  // the whole folder
  Files after;  // every file the run writes, as it must then be, undated
};

TEST_F(Win32EndToEnd, GoodRunsWriteEveryRecordInTheFileNamed) {
  const std::string folder = utf8(dir_);
  const std::string abc = undatedRecord("abc");
  const std::string older = "older has been added to VORNE.DAT on 01-02-2003 at 04:05:06\r\n";
  const GoodRunCase cases[] = {
      {"every equal line and no other",
       {{"SKELDARN.CFG", kStandardConfig},
        {"source.txt", "first,abc\r\n"},
        {"SKELDARN.DAT", "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n"}},
       {{"TARGET.LST", "abc\r\nabc\r\nabc\r\n"}, {"ACTIVITY.LOG", abc + abc + abc}}},
      {"paths may name a drive and either separator",
       {{"SKELDARN.CFG", "\"" + folder + "\\in\\Source.txt\",\"" + folder + "/out/list.lst\",log.txt"},
        {"in/Source.txt", "x,abc"},
        {"out", kDirectory},
        {"SKELDARN.DAT", "abc\r\n"}},
       {{"out/LIST.LST", "abc\r\n"}, {"LOG.TXT", abc}}},
      {"lists ending in Ctrl-Z are continued over it",
       {{"SKELDARN.CFG", kStandardConfig},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {"TARGET.LST", "old\r\n\x1a"},
        {"ACTIVITY.LOG", older + std::string(3, '\x1a')}},
       {{"TARGET.LST", "old\r\nabc\r\n"}, {"ACTIVITY.LOG", older + abc}}},
      {"a match list that is its own target is scanned as it stood",
       {{"SKELDARN.CFG", "SOURCE.TXT,skeldarn.dat,ACTIVITY.LOG"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\nabc\r\n"}},
       {{"SKELDARN.DAT", "abc\r\nabc\r\nabc\r\nabc\r\n"}, {"ACTIVITY.LOG", abc + abc}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    auto outcome = run();
    EXPECT_EQ(outcome.err, "");
    expectFolder(c.files, overlaid(c.files, c.after));
  }
}

TEST_F(Win32EndToEnd, EachFailureIsOneRecordInTheErrorLog) {
  const std::vector<ErrorRow> rows = errorRowsWith({
      {"source in a missing folder on a drive", {{"SKELDARN.CFG", "C:\\NO-SUCH-SKELDARN-FOLDER\\SOURCE.TXT,T,A"}}, {}, 76},
      {"source name Windows forbids", {{"SKELDARN.CFG", "\"A<B.TXT\",T,A"}}, {}, 76},
      {"target is the null device", {{"SKELDARN.CFG", "SOURCE.TXT,NUL,A"}}, {}, 54},
      // Windows refuses these creates as "file not found", but none is a
      // missing file: the way to it is not there.
      {"target name of 256 characters", {{"SKELDARN.CFG", "SOURCE.TXT," + std::string(256, 't') + ",A"}}, {}, 76},
      {"target name of 300 characters", {{"SKELDARN.CFG", "SOURCE.TXT," + std::string(300, 't') + ",A"}}, {}, 76},
      {"target on a missing drive", {{"SKELDARN.CFG", "SOURCE.TXT,Q:\\T.LST,A"}}, {}, 76},
      {"target PRN", {{"SKELDARN.CFG", "SOURCE.TXT,PRN,A"}}, {}, 76},
      {"target LPT1", {{"SKELDARN.CFG", "SOURCE.TXT,LPT1,A"}}, {}, 76},
      {"target COM9", {{"SKELDARN.CFG", "SOURCE.TXT,COM9,A"}}, {}, 76},
      // Run detached, the program has no console: the console device is
      // not available, as a terminal is not to a run from cron.
      {"source CON with no console", {{"SKELDARN.CFG", "CON,T,A"}}, {}, 68},
      {"source CONIN$ with no console", {{"SKELDARN.CFG", "CONIN$,T,A"}}, {}, 68},
      {"target CON with no console", {{"SKELDARN.CFG", "SOURCE.TXT,CON,A"}}, {}, 68},
      {"target CONOUT$ with no console", {{"SKELDARN.CFG", "SOURCE.TXT,CONOUT$,A"}}, {}, 68},
  });
  expectEachRowRecorded(
      rows, [&](const Files& files) { fresh(files); }, [&](const ErrorRow&) { return run(); },
      [&] { return snapshot(); });
}

TEST_F(Win32EndToEnd, WithNoConsoleTheFatalReportGoesToStandardError) {
  fresh({{"SKELDARN.ERR", kDirectory}});
  auto outcome = run();
  EXPECT_EQ(outcome.err, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\r\n");
  EXPECT_TRUE(sameFolder(snapshot(), {{"SKELDARN.ERR", kDirectory}}));
}

// A file made read-only (attrib +r) is never written: Windows refuses the
// open, and so does the run under Wine, which grants it to an administrator
// where the host's root may write; --check says beforehand what the run does.
TEST_F(Win32EndToEnd, AReadOnlyFileIsNeverWritten) {
  struct Case {
    const char* name;
    Files start;
    const char* readOnly;
    Files after;  // files the run leaves changed or new, undated
    std::string err;
  };
  const std::string abc = undatedRecord("abc");
  const Case cases[] = {
      {"the target list", overlaid(kGoodFolder, {{"TARGET.LST", "old\r\n"}}), "TARGET.LST",
       {{"SKELDARN.ERR", record(75)}}, ""},
      {"the activity log", overlaid(kGoodFolder, {{"ACTIVITY.LOG", ""}}), "ACTIVITY.LOG",
       {{"TARGET.LST", "abc\r\n"}, {"SKELDARN.ERR", record(75)}}, ""},
      {"the error log", {{"SKELDARN.ERR", record(53)}}, "SKELDARN.ERR", {},
       "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\r\n"},
      {"the source file, which is only read", kGoodFolder, "SOURCE.TXT",
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", abc}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.start);
    const std::wstring readOnly = (dir_ / c.readOnly).wstring();
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    BinaryOutcome checked = runBinary(dir_, L"--check");
    auto outcome = run();
    const Files end = snapshot();
    // Left read-only, the folder could not be emptied.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(outcome.err, c.err);
    expectFolder(c.start, overlaid(c.start, c.after));
    EXPECT_EQ(forecastOf(checked.out), resultOf(c.start, end, outcome.err)) << checked.out;
  }
}

// The options on Windows: the exit status on request (the task's last
// result), refused words, and texts whose lines all end in CR LF.
TEST_F(Win32EndToEnd, TheOptionsSayHowTheRunEnded) {
  struct Case {
    const char* name;
    Files files;
    std::wstring arguments;
    DWORD status;
    Files after;  // files the run leaves changed or new, with their bytes
    std::string err;
  };
  const Files good = overlaid(kGoodFolder, {{"SKELDARN.DAT", "other\r\n"}});
  const std::string refusal = "'\r\nTry 'skeldarn --help' for more information.\r\n";
  const std::string lookAlike = "' (options begin with two ASCII hyphens)\r\nTry 'skeldarn --help' for more information.\r\n";
  const Case cases[] = {
      {"nothing recorded", good, L"--exit-status", 0, {}, ""},
      {"nothing recorded, without the option", good, L"", 0, {}, ""},
      {"an error recorded", {}, L"--exit-status", 1, {{"SKELDARN.ERR", record(53)}},
       "skeldarn: recorded in SKELDARN.ERR: Error  53  on line  0 : file not found: SKELDARN.CFG\r\n"},
      {"an error recorded in an addition", overlaid(kGoodFolder, {{"SKELDARN.CFG", "SOURCE.TXT,NO\\T.LST,A"}}),
       L"--exit-status", 1, {{"SKELDARN.ERR", record(76)}},
       "skeldarn: recorded in SKELDARN.ERR: Error  76  on line  0 : path not found: the target list "
       "\"NO\\T.LST\" named in SKELDARN.CFG\r\n"},
      {"an error recorded, without the option", {}, L"", 0, {{"SKELDARN.ERR", record(53)}}, ""},
      {"the fatal report", {{"SKELDARN.ERR", kDirectory}}, L"nightly --exit-status", 2, {},
       "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\r\n"},
      {"a misspelt option", good, L"--chek", 2, {}, "skeldarn: unrecognized option '--chek" + refusal},
      {"a short option", {}, L"-h", 2, {}, "skeldarn: unrecognized option '-h" + refusal},
      {"two hyphens end the options", {}, L"-- --chek --check", 0, {{"SKELDARN.ERR", record(53)}}, ""},
      {"the exit status asked for before two hyphens", {}, L"--exit-status -- --help", 1,
       {{"SKELDARN.ERR", record(53)}},
       "skeldarn: recorded in SKELDARN.ERR: Error  53  on line  0 : file not found: SKELDARN.CFG\r\n"},
      // Dashes that only look like hyphens reach the program as they are,
      // not as the ANSI code page would have them, and are refused.
      {"an em dash", good, L"\u2014check", 2, {}, "skeldarn: unrecognized option '\\xE2\\x80\\x94check" + lookAlike},
      {"minus signs", good, L"\u2212\u2212help", 2, {},
       "skeldarn: unrecognized option '\\xE2\\x88\\x92\\xE2\\x88\\x92help" + lookAlike},
      {"a fullwidth hyphen", good, L"\uFF0D\uFF0Dcheck", 2, {},
       "skeldarn: unrecognized option '\\xEF\\xBC\\x8D\\xEF\\xBC\\x8Dcheck" + lookAlike},
      {"an em dash after two hyphens", {}, L"-- \u2014check", 0, {{"SKELDARN.ERR", record(53)}}, ""},
      {"a help switch after two hyphens", {}, L"-- /?", 0, {{"SKELDARN.ERR", record(53)}}, ""},
      {"a word with a slash, not a help switch", {}, L"/h /helpme", 0, {{"SKELDARN.ERR", record(53)}}, ""},
  };
  // The refused words shown as bytes: without a console nothing shows
  // UTF-8, and Windows has no locale variables, so a UTF-8 one that Wine
  // passes on from the host changes nothing. The test's own locale put back
  // after.
  wchar_t locale[256];
  const DWORD localeLength = GetEnvironmentVariableW(L"LC_ALL", locale, 256);
  SetEnvironmentVariableW(L"LC_ALL", L"C.UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    BinaryOutcome outcome = runBinary(dir_, c.arguments);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(sameFolder(snapshot(), overlaid(c.files, c.after)));
  }
  SetEnvironmentVariableW(L"LC_ALL", localeLength > 0 && localeLength < 256 ? locale : nullptr);
}

// Windows users ask for help with /? or /help: the help, as --help gives
// it, in a folder where a run would record an error.
TEST_F(Win32EndToEnd, HelpNamesTheManualBesideTheProgramInWindowsLineEnds) {
  const std::wstring asked[] = {L"--help", L"/?", L"/help", L"/HELP", L"nightly /?", L"/? --check"};
  std::string help;
  for (const std::wstring& arguments : asked) {
    SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
    BinaryOutcome outcome = runBinary(dir_, arguments);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.err, "");
    if (help.empty()) help = outcome.out;
    EXPECT_EQ(outcome.out, help) << "not the text of --help";
    EXPECT_TRUE(sameFolder(snapshot(), {})) << "a run was made";
  }
  EXPECT_NE(help.find("MANUAL.TXT"), std::string::npos) << help;
  EXPECT_NE(help.find("--help, /?"), std::string::npos) << help;
  EXPECT_NE(help.find("a fatal report goes to the console"), std::string::npos) << help;
  for (const char* word : {"man skeldarn", "terminal"}) EXPECT_EQ(help.find(word), std::string::npos) << word;
  EXPECT_NE(help.find("\r\nError  53  on line  0 \r\n"), std::string::npos) << help;
  for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && help[at - 1] == '\r') << "a bare line feed at byte " << at;
  }

  // --version, its copyright and licence too.
  BinaryOutcome outcome = runBinary(dir_, L"--version");
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_NE(outcome.out.find("\r\nCopyright (C) 2026 the skeldarn maintainers.\r\nLicense: "), std::string::npos)
      << outcome.out;
  for (std::size_t at = outcome.out.find('\n'); at != std::string::npos; at = outcome.out.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && outcome.out[at - 1] == '\r') << "a bare line feed at byte " << at;
  }
}

TEST_F(Win32EndToEnd, RunsStartedTogetherLoseNoRecord) {
  constexpr int kRuns = 16;
  fresh(kTogetherStart);
  GetLocalTime(&before_);
  for (const auto& outcome : runBinaryTogether(dir_, kRuns)) {
    EXPECT_TRUE(outcome.exited && outcome.status == 0);
  }
  GetLocalTime(&after_);
  expectFolder(kTogetherStart, togetherEnd(kRuns));
}

// Another run writing the target list, by way of the same layer.
class OtherRun {
 public:
  std::optional<std::uint16_t> open(const fs::path& file) {
    OsResult opened = os_.openFile(utf8(file), FileAccess::ReadWrite);
    if (opened.failed()) return std::nullopt;
    return static_cast<std::uint16_t>(opened.value);
  }
  void close(std::uint16_t handle) { os_.closeFile(handle); }

 private:
  Win32Os os_;
};

TEST_F(Win32EndToEnd, ATargetListLockedTooLongIsASharingViolation) {
  const Files start = overlaid(kGoodFolder, {{"TARGET.LST", "old\r\n"}});
  fresh(start);
  OtherRun other;
  auto holding = other.open(dir_ / "TARGET.LST");
  ASSERT_TRUE(holding);
  auto started = std::chrono::steady_clock::now();
  run(std::chrono::seconds(15));
  auto waited = std::chrono::steady_clock::now() - started;
  other.close(*holding);
  EXPECT_GE(waited, std::chrono::seconds(9)) << "gave up without waiting";
  EXPECT_LT(waited, std::chrono::milliseconds(12500)) << "waited far past ten seconds";
  EXPECT_TRUE(sameFolder(snapshot(), overlaid(start, {{"SKELDARN.ERR", record(70)}})));
}

TEST_F(Win32EndToEnd, ARunWaitsForAnotherToFinishWriting) {
  const Files start = overlaid(kGoodFolder, {{"TARGET.LST", "old\r\n"}});
  fresh(start);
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
  run(std::chrono::seconds(15));
  auto waited = std::chrono::steady_clock::now() - started;
  closeLater.join();
  EXPECT_GE(waited, std::chrono::milliseconds(1400)) << "did not wait for the other run";
  EXPECT_LT(waited, std::chrono::seconds(9));
  expectFolder(start, overlaid(start, {{"TARGET.LST", "old\r\nabc\r\n"}, {"ACTIVITY.LOG", undatedRecord("abc")}}));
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
