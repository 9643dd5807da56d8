// --check against the run, over folders made from every combination of a
// match list, a target list and an activity log, with configurations,
// source files and error logs of every kind taken in turn, and every folder
// of the shared error rows: in each, what the check forecasts (the error a
// run records, or its fatal report, and the additions it makes) must be what
// the run then does, and the check must change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "binary_run.h"
#include "check_forecast.h"
#include "check_folders.h"
#include "scratch_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

// Target lists of this system's own: devices, pipes, links.
std::vector<Choice> linuxTargets() {
  return targetsWith({
      {"target a device", namedTarget("/dev/null")},
      {"target a terminal, with none", namedTarget("/dev/tty")},
      {"target a named pipe", namedTarget("TARGET.LST", {{"TARGET.LST", kNamedPipe}})},
      {"target a link into a missing folder", namedTarget("TARGET.LST", {{"TARGET.LST", linkTo("nodir/x")}})},
      {"target a link to a new file", namedTarget("TARGET.LST", {{"TARGET.LST", linkTo("made.lst")}})},
  });
}

// Folders whose files and folders an ordinary user may not read, write or
// enter in every way, each target list with each error log and either
// working folder, the other files in turn.
std::vector<Folder> foldersWithPermissions() {
  using Modes = std::vector<std::pair<std::string, unsigned>>;
  struct Kind {
    const char* name;
    std::string targetName;
    Files files;
    Modes modes;
  };
  const Kind target[] = {
      {"target there", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {}},
      {"target read-only", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {{"TARGET.LST", 0444}}},
      {"target write-only", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {{"TARGET.LST", 0222}}},
      {"target of no rights", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {{"TARGET.LST", 0}}},
      {"new target in a read-only folder", "RO\\T.LST", {{"RO", kDirectory}}, {{"RO", 0555}}},
      {"target in a folder that cannot be entered", "sub\\t.lst", {{"SUB/T.LST", ""}, {"sub/x", ""}}, {{"sub", 0}}},
      {"target in lower case in a folder that cannot be listed", "sub\\t.lst", {{"SUB/T.LST", ""}, {"sub/T.LST", ""}},
       {{"sub", 0311}}},
      {"new target in a folder that cannot be listed", "LOCKED\\new.lst", {{"LOCKED/x", ""}}, {{"LOCKED", 0311}}},
  };
  const std::pair<const char*, Modes> errorLog[] = {
      {"error log there", {}},
      {"error log read-only", {{"SKELDARN.ERR", 0444}}},
      {"error log write-only", {{"SKELDARN.ERR", 0222}}},
  };
  const std::pair<const char*, Modes> working[] = {{"working folder writable", {}}, {"working folder read-only", {{".", 0555}}}};
  const std::pair<const char*, Modes> other[] = {
      {"every input readable", {}},
      {"match list unreadable", {{"SKELDARN.DAT", 0}}},
      {"source unreadable", {{"SOURCE.TXT", 0}}},
      {"configuration unreadable", {{"SKELDARN.CFG", 0}}},
      {"activity log read-only", {{"ACTIVITY.LOG", 0444}}},
  };
  std::vector<Folder> folders;
  std::size_t i = 0;
  for (const Kind& t : target) {
    for (const auto& [errorName, errorModes] : errorLog) {
      for (const auto& [workingName, workingModes] : working) {
        for (std::size_t turn = 0; turn < 2; ++turn, ++i) {
          const auto& [otherName, otherModes] = other[(i + turn * 3) % std::size(other)];
          Folder folder{std::string(t.name) + ", " + errorName + ", " + workingName + ", " + otherName,
                        overlaid(t.files, {{"SKELDARN.CFG", "SOURCE.TXT," + t.targetName + ",ACTIVITY.LOG"},
                                           {"SOURCE.TXT", "x,abc"},
                                           {"SKELDARN.DAT", "abc\r\n"},
                                           {"ACTIVITY.LOG", ""},
                                           {"SKELDARN.ERR", record(62)}})};
          for (const Modes* modes : {&t.modes, &errorModes, &otherModes, &workingModes}) {
            folder.modes.insert(folder.modes.end(), modes->begin(), modes->end());
          }
          folders.push_back(std::move(folder));
        }
      }
    }
  }
  return folders;
}

// Lays each folder out, runs the check and then the run there, and sets
// the forecast beside the result.
void expectAgreement(const std::vector<Folder>& folders, BinaryRun how = {}) {
  ScratchFolder folder;
  std::size_t disagreements = 0;
  // No folder here holds a lock or a pipe with a writer: each check and run
  // takes milliseconds, and one still going after five seconds is stuck.
  how.timeLimit = std::chrono::seconds(5);
  BinaryRun check = how;
  check.arguments = {"--check"};
  for (const Folder& made : folders) {
    SCOPED_TRACE(made.name);
    folder.reset(made.files);
    for (const auto& [name, mode] : made.modes) chmod((folder.path() / name).c_str(), mode);
    const Files before = folder.snapshot();
    BinaryOutcome checked = runBinary(folder.path(), check);
    EXPECT_FALSE(checked.timedOut) << "the check waited";
    const RunResult forecast = forecastOf(checked.out);
    EXPECT_EQ(checked.status, checkStatusOf(forecast)) << checked.out;
    EXPECT_TRUE(sameFolder(folder.snapshot(), before)) << "the check changed the folder";
    BinaryOutcome ran = runBinary(folder.path(), how);
    EXPECT_FALSE(ran.timedOut) << "the run waited";
    const RunResult result = resultOf(before, folder.snapshot(), ran.err);
    EXPECT_EQ(forecast, result) << checked.out << ran.err;
    if (!(forecast == result) && ++disagreements == 5) FAIL() << "more disagreements follow";
  }
}

// One shard of the sweep (see sweepShard) each: CTest runs them side by side.
class CheckAgreement : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CheckAgreement, EachForecastIsWhatTheRunThenDoes) {
  expectAgreement(sweepShard(linuxTargets(), matchLists(), GetParam()));
}

// The error rows without an error log are CheckAnnouncesTheErrorTheRunThenRecords's.
std::vector<std::size_t> linuxShards() {
  std::vector<std::size_t> shards;
  for (std::size_t shard = 0; shard < sweepShardCount(matchLists().size()); ++shard) {
    if (sweepShardName(matchLists(), shard) != "ErrorRows_NoErrorLog") shards.push_back(shard);
  }
  return shards;
}
INSTANTIATE_TEST_SUITE_P(Sweep, CheckAgreement, ::testing::ValuesIn(linuxShards()),
                         [](const ::testing::TestParamInfo<std::size_t>& shard) {
                           return sweepShardName(matchLists(), shard.param);
                         });

TEST_F(CheckAgreement, AsAnOrdinaryUserEachForecastIsWhatTheRunThenDoes) {
  NobodyProgram nobody;
  expectAgreement(foldersWithPermissions(), nobody.how());
}

}  // namespace
}  // namespace skeldarn
