// --check of the built .exe against its run, over generated folders: what
// the check forecasts (the error a run records, or its fatal report, and
// the additions it makes) must be what the run then does, and the check
// must change nothing. Windows' own target lists beside the common ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "check_folders.h"
#include "check_forecast.h"
#include "platform/win32_os.h"
#include "short_wait_program.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using namespace std::chrono_literals;

// `dir` is the test's folder, for names that must be absolute.
std::vector<Choice> windowsTargets(const fs::path& dir) {
  const std::string deviceNamespace = "\\\\.\\" + utf8(dir);
  return targetsWith({
      {"target the null device", namedTarget("NUL")},
      {"target the printer", namedTarget("PRN")},
      {"target the first printer port", namedTarget("LPT1")},
      {"target a serial port that is not there", namedTarget("COM9")},
      {"target the console", namedTarget("CON")},
      {"target on a missing drive", namedTarget("Q:\\T.LST")},
      {"target the root of a missing drive", namedTarget("Q:\\")},
      {"target of 256 characters", namedTarget(std::string(252, 'T') + ".LST")},
      {"target of 300 characters", namedTarget(std::string(296, 'T') + ".LST")},
      {"target ending in a dot", namedTarget("T.LST.")},
      {"target ending in a blank", namedTarget("T.LST ")},
      {"target in the device namespace, by its drive", namedTarget(deviceNamespace + "\\TGT.LST")},
      {"target in the device namespace, in a missing folder", namedTarget(deviceNamespace + "\\NO\\TGT.LST")},
      {"target a serial port in the device namespace", namedTarget("\\\\.\\COM9")},
  });
}

// A few match lists: one addition, two, none, and one before a failure.
std::vector<Choice> someMatchLists() {
  std::vector<Choice> lists;
  for (const Choice& list : matchLists()) {
    const std::string name = list.name;
    if (name == "one equal line" || name == "two equal lines" || name == "no equal line" ||
        name == "a line too long after an equal line") {
      lists.push_back(list);
    }
  }
  return lists;
}

// One shard of the sweep (see sweepShard) each: CTest runs them side by side.
class Win32CheckAgreement : public Win32FolderTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Win32CheckAgreement, EachForecastIsWhatTheRunThenDoes) {
  std::size_t disagreements = 0;
  for (const Folder& made : sweepShard(windowsTargets(dir_), someMatchLists(), GetParam())) {
    SCOPED_TRACE(made.name);
    emptyFolder();
    layOut(dir_, made.files);
    const Files before = snapshot(dir_);
    BinaryOutcome checked = runBinaryWithin(dir_, 60s, L"--check");
    const RunResult forecast = forecastOf(checked.out);
    EXPECT_EQ(checked.status, static_cast<DWORD>(checkStatusOf(forecast))) << checked.out;
    EXPECT_TRUE(sameFolder(snapshot(dir_), before)) << "the check changed the folder";
    BinaryOutcome ran = runBinaryWithin(dir_, 60s);
    const RunResult result = resultOf(before, snapshot(dir_), ran.err);
    EXPECT_EQ(forecast, result) << checked.out << ran.err;
    if (!(forecast == result) && ++disagreements == 5) FAIL() << "more disagreements follow";
  }
}
INSTANTIATE_TEST_SUITE_P(Sweep, Win32CheckAgreement, ::testing::Range<std::size_t>(0, sweepShardCount(someMatchLists().size())),
                         [](const ::testing::TestParamInfo<std::size_t>& shard) {
                           return sweepShardName(someMatchLists(), shard.param);
                         });

// A file another run is writing: a run waits for it a bounded time, then
// records 70 for a file it writes and reads one it reads all the same; the
// check says so beforehand, and waits for a file it reads no longer than
// the run does, though it reads it twice. The waits are the short-wait
// program's; a check that must not wait is the real program's, so that a
// wait would be its ten seconds.
TEST_F(Win32CheckAgreement, AFileAnotherRunHoldsIsForecastAsTheRunRecordsIt) {
  struct Case {
    const char* held;
    RunResult result;
    bool checkWaits;
  };
  const Case cases[] = {
      {"TARGET.LST", {70, 0, 0}, false},
      {"ACTIVITY.LOG", {70, 0, 0}, false},
      {"SKELDARN.CFG", {0, 0, 1}, true},
      {"SKELDARN.DAT", {0, 0, 1}, true},
  };
  const std::wstring shortWaitProgram = fullPathOf(kShortWaitProgram);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    emptyFolder();
    Files start = kGoodFolder;
    start.emplace(c.held, "");  // the files a run only writes are there, empty
    layOut(dir_, start);
    Win32Os other;
    OsResult holding = other.openFile(utf8(dir_ / c.held), FileAccess::ReadWrite);
    ASSERT_FALSE(holding.failed());
    const Files before = snapshot(dir_);
    // The check asks and does not wait for a file a run writes, and waits
    // for one it reads once, as the run does.
    auto started = std::chrono::steady_clock::now();
    BinaryOutcome checked = runBinaryWithin(dir_, 15s, L"--check", c.checkWaits ? shortWaitProgram : programPath());
    const auto checkWaited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(checked.exited) << "the check waited for the lock for ever";
    if (c.checkWaits) {
      EXPECT_GE(checkWaited, kShortWaitAtLeast) << "the check did not wait as the run does";
      EXPECT_LT(checkWaited, kShortWaitAtMost) << "the check waited longer than the run";
    } else {
      EXPECT_LT(checkWaited, 3500ms) << "the check waited for a file a run writes";
    }
    EXPECT_NE(checked.out.find("locked by another process"), std::string::npos) << checked.out;
    EXPECT_EQ(forecastOf(checked.out), c.result) << checked.out;
    started = std::chrono::steady_clock::now();
    BinaryOutcome ran = runBinaryWithin(dir_, 15s, L"", shortWaitProgram);
    const auto waited = std::chrono::steady_clock::now() - started;
    other.closeFile(static_cast<std::uint16_t>(holding.value));
    EXPECT_TRUE(ran.exited);
    EXPECT_GE(waited, kShortWaitAtLeast) << "gave up without waiting";
    EXPECT_LT(waited, kShortWaitAtMost) << "waited far past its wait";
    EXPECT_EQ(resultOf(before, snapshot(dir_), ran.err), c.result);
  }
}

}  // namespace
}  // namespace skeldarn
