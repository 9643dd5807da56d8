#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "activity_record.h"
#include "binary_run.h"
#include "error_rows.h"
#include "run_texts.h"
#include "runs_together.h"
#include "scratch_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

class EndToEnd : public ::testing::Test {
 protected:
  void put(const Files& files) { folder_.put(files); }
  std::string get(const std::string& name) { return folder_.get(name); }
  Files snapshot() { return folder_.snapshot(); }

  // Runs the program and checks what every run must: exit status 0, and
  // nothing on standard output.
  BinaryOutcome run(const BinaryRun& how = {}) {
    BinaryOutcome outcome = runBinary(dir_, how);
    EXPECT_FALSE(outcome.timedOut) << "still running after " << how.timeLimit.count() << " s";
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    return outcome;
  }

  ScratchFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// A pipe with no writer ends at once: a run that waits for one is stopped
// long before the wait for a silent device would end.
constexpr std::chrono::seconds kPipeLimit{3};
bool holdsNamedPipe(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (bytes == kNamedPipe) return true;
  }
  return false;
}

struct GoodRunCase {
  const char* name;
  Files files;  // over the standard configuration
  Files after;  // every file the run writes, as it must then be
  std::string clock = kFixedClock;  // empty: the real clock; "-seconds": set back, running
  std::string timeZone = "UTC";
};

TEST_F(EndToEnd, GoodRunsWriteEveryRecordWholeOnItsOwnLineInTheFileNamed) {
  ASSERT_TRUE(haveFakeTime());
  const std::string ownTarget = "SOURCE.TXT,SKELDARN.DAT,ACTIVITY.LOG";
  const std::string perLind = times("Per Lind\r\n", 20);
  const std::string filler = times("a line of the list that is not the identity\r\n", 2000);  // past one read
  const std::string deep = "sub/" + std::string(245, 'b');
  const std::string abc = activityRecord("abc"), marta = activityRecord("Marta Olsen");
  const GoodRunCase cases[] = {
      {"every equal line and no other",
       {{"source.txt", "first,abc\r\n"}, {"SKELDARN.DAT", "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n"}},
       {{"TARGET.LST", "abc\r\nabc\r\nabc\r\n"}, {"ACTIVITY.LOG", abc + abc + abc}}},
      {"quoted fields and an empty identity",
       {{"SKELDARN.CFG", "\"in, quotes.txt\" , \"out\\list.lst\",log.txt"},
        {"in, quotes.txt", "\"one, two\",\"\"\r\n"},
        {"out", kDirectory},
        {"SKELDARN.DAT", "a\r\n\r\n\"\"\r\n\r\n"}},
       {{"out/LIST.LST", "\r\n\r\n"}, {"LOG.TXT", activityRecord("") + activityRecord("")}}},
      // The record is longer than the Ctrl-Z run it starts on.
      {"lists ending in Ctrl-Z are continued over it",
       {{"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {"TARGET.LST", "old\r\n\x1a"},
        {"ACTIVITY.LOG", activityRecord("older") + std::string(3, '\x1a')}},
       {{"TARGET.LST", "old\r\nabc\r\n"}, {"ACTIVITY.LOG", activityRecord("older") + abc}}},
      {"a match list that is its own target is scanned as it stood",
       {{"SKELDARN.CFG", "SOURCE.TXT,skeldarn.dat,ACTIVITY.LOG"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\nabc\r\n"}},
       {{"SKELDARN.DAT", "abc\r\nabc\r\nabc\r\nabc\r\n"}, {"ACTIVITY.LOG", abc + abc}}},
      {"a target list whose last line has no line end",
       {{"SOURCE.TXT", "x,Marta Olsen"}, {"SKELDARN.DAT", "Marta Olsen"}, {"TARGET.LST", "Per Lind"}},
       {{"TARGET.LST", "Per Lind\r\nMarta Olsen\r\n"}, {"ACTIVITY.LOG", marta}}},
      {"an activity log whose last line has no line end, then a Ctrl-Z",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"ACTIVITY.LOG", "old\x1a\x1a"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", "old\r\n" + abc}}},
      {"a match list that is its own target and ends in Ctrl-Z",
       {{"SKELDARN.CFG", ownTarget},
        {"SOURCE.TXT", "x,Marta Olsen"},
        {"SKELDARN.DAT", "Marta Olsen\r\n" + perLind + std::string(100, '\x1a')}},
       {{"SKELDARN.DAT", "Marta Olsen\r\n" + perLind + "Marta Olsen\r\n" + std::string(87, '\x1a')},
        {"ACTIVITY.LOG", marta}}},
      {"every line of its own target equal, then a Ctrl-Z",
       {{"SKELDARN.CFG", ownTarget}, {"SOURCE.TXT", "x,X"}, {"SKELDARN.DAT", times("X\r\n", 100) + "\x1a"}},
       {{"SKELDARN.DAT", times("X\r\n", 200)}, {"ACTIVITY.LOG", times(activityRecord("X"), 100)}}},
      {"its own target, longer than one read",
       {{"SKELDARN.CFG", ownTarget},
        {"SOURCE.TXT", "x,Marta Olsen"},
        {"SKELDARN.DAT", "Marta Olsen\r\n" + filler + std::string(20, '\x1a')}},
       {{"SKELDARN.DAT", "Marta Olsen\r\n" + filler + "Marta Olsen\r\n" + std::string(7, '\x1a')},
        {"ACTIVITY.LOG", marta}}},
      {"two spellings of the source: the one written is read",
       {{"SKELDARN.CFG", "source.txt,TARGET.LST,ACTIVITY.LOG"},
        {"source.txt", "x,lower"},
        {"SOURCE.TXT", "x,upper"},
        {"SKELDARN.DAT", "upper\r\nlower\r\n"}},
       {{"TARGET.LST", "lower\r\n"}, {"ACTIVITY.LOG", activityRecord("lower")}}},
      {"a name longer than 255 bytes is used whole",
       {{"SKELDARN.CFG", "SOURCE.TXT," + times("./", 125) + "TARGET.LST.NEW,ACTIVITY.LOG"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {"TARGET.LST", "old\r\n"}},
       {{"TARGET.LST.NEW", "abc\r\n"}, {"ACTIVITY.LOG", abc}}},
      {"a deep name longer than 255 bytes is used whole",
       {{"SKELDARN.CFG", "SOURCE.TXT," + deep + "/TARGET.LST,ACTIVITY.LOG"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {deep, kDirectory}},
       {{deep + "/TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", abc}}},
      {"a link that leads nowhere is appended through",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"real", kDirectory}, {"TARGET.LST", linkTo("real/LIST.TXT")}},
       {{"real/LIST.TXT", "abc\r\n"}, {"ACTIVITY.LOG", abc}}},
      {"the last tenths of a second of a year",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc", "12-31-2024", "23:59:59")}},
       "2024-12-31 23:59:59.7"},
      {"a date after 2099",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc", "03-01-2100", "08:00:00")}},
       "2100-03-01 08:00:00"},
      {"rounded into an hour that is skipped (Berlin)",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc", "03-31-2024", "03:00:00")}},
       "2024-03-31 01:59:59.7", "Europe/Berlin"},
      {"rounded at the end of the first pass of an hour that comes twice (New York)",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc", "11-03-2024", "01:00:00")}},
       "@1730613599.7", "America/New_York"},
      {"a clock set before year 1 writes digits alone",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", undatedRecord("abc")}},
       "-99999999999"},
      {"a file of the system that reports no size as the match list",
       {{"SOURCE.TXT", "x,\"skeldarn\n\""}, {"SKELDARN.DAT", linkTo("/proc/self/comm")}},
       {{"TARGET.LST", "skeldarn\n\r\n"}, {"ACTIVITY.LOG", activityRecord("skeldarn\n")}}},
      {"a named pipe with no writer as the match list", {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", kNamedPipe}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files before = overlaid({{"SKELDARN.CFG", kStandardConfig}}, c.files);
    folder_.reset(before);
    BinaryRun how;
    if (!c.clock.empty()) how.fixedClock = c.clock;
    how.timeZone = c.timeZone;
    if (holdsNamedPipe(before)) how.timeLimit = kPipeLimit;
    // A run that appended for ever would stop here, not at a full disk.
    how.fileSizeLimit = 1 << 20;
    auto outcome = run(how);
    EXPECT_EQ(outcome.err, "");
    // A running clock leaves only the shape of its records to compare.
    const bool running = c.clock.starts_with('-');
    EXPECT_TRUE(sameFolder(running ? undated(snapshot()) : snapshot(), withDirectories(overlaid(before, c.after))));
  }
}

TEST_F(EndToEnd, EachFailureIsOneRecordInTheErrorLog) {
  const std::vector<ErrorRow> rows = errorRowsWith({
      {"drive letter", {{"SKELDARN.CFG", "C:\\SOURCE.TXT,T,A"}}, {}, 68},
      {"target is a device", {{"SKELDARN.CFG", "SOURCE.TXT,/dev/null,A"}}, {}, 54},
      {"a NUL in a name", {{"SKELDARN.CFG", std::string("SOURCE.TXT,TARGET.LST\0.NEW,ACTIVITY.LOG", 40)}}, {}, 64},
      {"a name that ends in a separator names no file",
       {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST/,A"}, {"TARGET.LST", "old\r\n"}}, {}, 76},
      {"a name too long for the system", {{"SKELDARN.CFG", "SOURCE.TXT," + std::string(300, 't') + ",A"}}, {}, 76},
      {"a named pipe with no writer as the configuration", {{"SKELDARN.CFG", kNamedPipe}}, {}, 62},
      {"a named pipe with no writer as the source", {{"SOURCE.TXT", kNamedPipe}}, {}, 62},
      {"a target that is a link to itself, though the capitals are there",
       {{"SKELDARN.CFG", "SOURCE.TXT,t.lst,ACTIVITY.LOG"}, {"T.LST", "old\r\n"}, {"t.lst", linkTo("t.lst")}}, {}, 76},
      {"a source that is a loop of links, though the capitals are there",
       {{"SKELDARN.CFG", "source.txt,TARGET.LST,ACTIVITY.LOG"}, {"source.txt", linkTo("other.txt")},
        {"other.txt", linkTo("source.txt")}}, {}, 76},
  });
  expectEachRowRecorded(
      rows, [&](const Files& files) { folder_.reset(files); },
      [&](const ErrorRow& row) {
        BinaryRun how;
        if (holdsNamedPipe(startOf(row))) how.timeLimit = kPipeLimit;
        return run(how);
      },
      [&] { return snapshot(); });
}

TEST_F(EndToEnd, TwoFailingRunsGiveTwoRecordsOldestFirst) {
  put({{"SKELDARN.CFG", "SOURCE.TXT"}});
  run();
  fs::remove(dir_ / "SKELDARN.CFG");
  run();
  EXPECT_TRUE(sameFolder(snapshot(), {{"SKELDARN.ERR", record(62) + record(53)}}));
}

TEST_F(EndToEnd, ReadOnlyFilesAreRefused) {
  // As root every file is writable: the run switches to user nobody.
  const Files start = overlaid(kGoodFolder, {{"TARGET.LST", "old\r\n"}});
  put(start);
  chmod((dir_ / "TARGET.LST").c_str(), 0444);
  NobodyProgram nobody;
  run(nobody.how());
  EXPECT_TRUE(sameFolder(snapshot(), overlaid(start, {{"SKELDARN.ERR", record(75)}})));

  // A read-only error log: nothing added, the fatal report instead.
  chmod((dir_ / "SKELDARN.ERR").c_str(), 0444);
  auto outcome = run(nobody.how());
  EXPECT_TRUE(sameFolder(snapshot(), overlaid(start, {{"SKELDARN.ERR", record(75)}})));
  EXPECT_EQ(outcome.err, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n");
}

TEST_F(EndToEnd, WithNoTerminalTheFatalReportIsOneLineOnStandardError) {
  put({{"SKELDARN.ERR", kDirectory}});
  auto outcome = run();
  EXPECT_EQ(outcome.err, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n");
  EXPECT_TRUE(sameFolder(snapshot(), {{"SKELDARN.ERR", kDirectory}}));
}

struct SizeLimitCase {
  const char* name;
  rlim_t limit;
  std::string target, errors, fatalReport;
};

TEST_F(EndToEnd, AFileSizeLimitKeepsWhatFitAndIsADiskFull) {
  const SizeLimitCase cases[] = {
      {"reached in the target list", 30, std::string(30, 'n'), record(61), ""},
      {"reached in the error record too", 8, std::string(8, 'n'), "Error  6", "skeldarn: Error 61 at pgm-ctr: 32: disk full writing SKELDARN.ERR\n"},
  };
  const Files start = {{"SKELDARN.CFG", kStandardConfig},
                       {"SOURCE.TXT", "x," + std::string(40, 'n')},
                       {"SKELDARN.DAT", std::string(40, 'n')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.reset(start);
    auto outcome = run(withFileSizeLimit(c.limit));
    EXPECT_TRUE(sameFolder(snapshot(), overlaid(start, {{"TARGET.LST", c.target}, {"SKELDARN.ERR", c.errors}})));
    EXPECT_EQ(outcome.err, c.fatalReport);
  }
}

TEST_F(EndToEnd, RunsStartedTogetherLoseNoRecord) {
  constexpr int kRuns = 32;
  put(kTogetherStart);
  for (const auto& outcome : runBinaryTogether(dir_, kRuns)) {
    EXPECT_FALSE(outcome.timedOut) << "still running when the runs' time was up";
    EXPECT_TRUE(outcome.exited && outcome.status == 0);
  }
  EXPECT_TRUE(sameFolder(undated(snapshot()), togetherEnd(kRuns))) << "records lost or mixed";
}

struct LockCase {
  const char* name;
  std::string targetList;
  bool waits;  // a run's lock on a disk file is waited for; a device's never
  int number;
};

TEST_F(EndToEnd, ALockHeldByAnotherProgramIsWaitedForOnDiskFilesAlone) {
  const LockCase cases[] = {
      {"a target list locked too long is a sharing violation", "TARGET.LST", true, 70},
      {"a device is refused at once", "/dev/null", false, 54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Files start = {{"SKELDARN.CFG", "SOURCE.TXT," + c.targetList + ",A"},
                         {"SOURCE.TXT", "x,abc"},
                         {"SKELDARN.DAT", "abc"},
                         {"TARGET.LST", "old\r\n"}};
    folder_.reset(start);
    int holder = open((dir_ / c.targetList).c_str(), O_RDWR);  // an absolute name stands as it is
    ASSERT_GE(holder, 0);
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_SETLK, &lock), 0);
    // A limit of its own: a wait far past the ten seconds fails here.
    BinaryRun how;
    how.timeLimit = std::chrono::seconds(15);
    auto started = std::chrono::steady_clock::now();
    run(how);
    auto waited = std::chrono::steady_clock::now() - started;
    close(holder);
    if (c.waits) {
      EXPECT_GE(waited, std::chrono::seconds(9)) << "gave up without waiting";
      EXPECT_LT(waited, std::chrono::seconds(13)) << "waited far past ten seconds";
    } else {
      EXPECT_LT(waited, std::chrono::seconds(5)) << "waited for a lock on a device";
    }
    EXPECT_TRUE(sameFolder(snapshot(), overlaid(start, {{"SKELDARN.ERR", record(c.number)}})));
  }
}

// Lines of a file, split at CR LF; a last piece without a line end is a line
// too (and so never a whole record).
std::vector<std::string> linesOf(const std::string& text, bool& lastEnded) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  lastEnded = from == text.size();
  if (!lastEnded) lines.push_back(text.substr(from));
  return lines;
}

TEST_F(EndToEnd, ARunKilledAtAnyWriteLeavesOnlyWholeRecords) {
  ASSERT_TRUE(haveTool("strace"));
  // Three additions: six records, each one write.
  constexpr int kWrites = 6;
  for (int k = 1; k <= kWrites; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    const Files start = {{"SKELDARN.CFG", kStandardConfig},
                         {"SOURCE.TXT", "x,abc"},
                         {"SKELDARN.DAT", "abc\r\nzzz\r\nabc\r\nabc"},
                         {"TARGET.LST", "old\r\n"}};
    folder_.reset(start);
    BinaryRun killed;
    // Records reach a disk file through pwritev2 at its end, or pwrite
    // over a Ctrl-Z.
    killed.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write,pwrite64,pwritev2",
                      "-e", "inject=write,pwrite64,pwritev2:signal=SIGKILL:when=" + std::to_string(k)};
    BinaryOutcome outcome = runBinary(dir_, killed);
    EXPECT_FALSE(outcome.exited && outcome.status == 0) << "the run was not killed";
    run();

    bool ended = false;
    std::vector<std::string> target = linesOf(get("TARGET.LST"), ended);
    EXPECT_TRUE(ended) << "the target list ends in a torn record";
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target.front(), "old");
    for (std::size_t i = 1; i < target.size(); ++i) EXPECT_EQ(target[i], "abc") << "line " << i + 1;
    std::vector<std::string> activity = linesOf(undated(get("ACTIVITY.LOG")), ended);
    EXPECT_TRUE(ended || activity.empty()) << "the activity log ends in a torn record";
    for (const auto& line : activity) EXPECT_EQ(line + "\r\n", undatedRecord("abc"));
    // The clean run adds three of each; the killed one at most one target
    // record more than activity records.
    std::size_t added = target.size() - 1;
    EXPECT_GE(activity.size(), 3u);
    EXPECT_GE(added, activity.size()) << "an activity record without its target record";
    EXPECT_LE(added, activity.size() + 1);
    // Only the two lists are written, and nothing else is created.
    Files after = snapshot();
    after.erase("TARGET.LST");
    after.erase("ACTIVITY.LOG");
    EXPECT_TRUE(sameFolder(after, overlaid(start, {}, {"TARGET.LST"})));
  }
}

// Another program cuts the lists to nothing at random moments, taking no
// lock, as logrotate's copytruncate or an operator's `: > ACTIVITY.LOG` do:
// each record still lands at the end as the file then stands, so no hole of
// NUL bytes opens where the file was cut, and every line is a whole record.
// The cuts fall inside each run and the lists are looked at between runs,
// so a hole that a run opened after its last cut is still there to be seen.
TEST_F(EndToEnd, ListsCutWithoutALockMeanwhileGetNoHoleAndOnlyWholeRecords) {
  constexpr int kRuns = 40;
  constexpr int kCutsEachRun = 2;
  const auto budget = std::chrono::seconds(30);  // the loop's own limit; each run has its own too
  put({{"SKELDARN.CFG", kStandardConfig},
       {"SOURCE.TXT", "x,abc"},
       {"SKELDARN.DAT", times("abc\r\n", 300)},
       {"TARGET.LST", times("abc\r\n", 20000)},
       {"ACTIVITY.LOG", times(activityRecord("abc"), 2000)}});
  const fs::path lists[] = {dir_ / "TARGET.LST", dir_ / "ACTIVITY.LOG"};
  const std::string records[] = {"abc\r\n", undatedRecord("abc")};
  std::mt19937 random(20261226);
  std::size_t nulBytes = 0, torn = 0, lines = 0;
  int holes = 0, runs = 0;
  const auto until = std::chrono::steady_clock::now() + budget;
  for (; runs < kRuns && std::chrono::steady_clock::now() < until; ++runs) {
    // A run takes some milliseconds: the cuts fall within its first few.
    std::vector<std::pair<int, std::size_t>> cuts;
    for (int i = 0; i < kCutsEachRun; ++i) cuts.emplace_back(random() % 6000, random() % 2);
    std::sort(cuts.begin(), cuts.end());
    std::thread cutter([&] {
      const auto started = std::chrono::steady_clock::now();
      for (const auto& [at, which] : cuts) {
        std::this_thread::sleep_until(started + std::chrono::microseconds(at));
        EXPECT_EQ(truncate(lists[which].c_str(), 0), 0);
      }
    });
    run();
    cutter.join();
    for (std::size_t i = 0; i < 2; ++i) {
      std::string text = readFile(lists[i]);
      if (auto nul = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0'))) {
        nulBytes += nul;
        ++holes;
        // Counted once: the next hole starts from an empty list.
        writeFile(lists[i], "");
        continue;
      }
      bool ended = false;
      const std::vector<std::string> found = linesOf(undated(text), ended);
      EXPECT_TRUE(ended || found.empty()) << lists[i].filename() << " ends in a torn record after run " << runs + 1;
      lines += found.size();
      for (const auto& line : found) torn += line + "\r\n" != records[i];
    }
  }
  EXPECT_EQ(nulBytes, 0u) << "NUL bytes in " << holes << " holes over " << runs << " runs";
  EXPECT_EQ(torn, 0u) << "lines not a whole record, of " << lines;
}

TEST_F(EndToEnd, AFatalReportToAStandardErrorNobodyReadsStillExitsZero) {
  put({{"SKELDARN.ERR", kDirectory}});
  BinaryRun how;
  how.standardError = StandardError::ClosedPipe;  // the reader has gone before the run starts
  run(how);
  EXPECT_TRUE(sameFolder(snapshot(), {{"SKELDARN.ERR", kDirectory}}));
}


TEST_F(EndToEnd, ADirectoryThatMayBeEnteredButNotListedTakesNewNamesAndLinks) {
  // As root every directory can be listed: the run switches to user nobody.
  const Files start = {{"SKELDARN.CFG", "SOURCE.TXT,logs/TARGET.LST,logs/new.log"},
                       {"SOURCE.TXT", "x,abc"},
                       {"SKELDARN.DAT", "abc"},
                       {"logs/TARGET.LST", linkTo("real.lst")}};
  put(start);
  chmod((dir_ / "logs").c_str(), 0333);
  run(NobodyProgram().how());
  chmod((dir_ / "logs").c_str(), 0777);
  // The link leads to the file it names; a new name is created in capitals.
  EXPECT_TRUE(sameFolder(undated(snapshot()),
                         withDirectories(overlaid(start, {{"logs/real.lst", "abc\r\n"}, {"logs/NEW.LOG", undatedRecord("abc")}}))));
}

TEST_F(EndToEnd, ARunThatAppendsToAListAnotherRunIsOpeningLeavesItAsItStood) {
  ASSERT_TRUE(haveTool("strace"));
  const Files start = {{"SKELDARN.CFG", "SOURCE.TXT,SKELDARN.DAT,ACTIVITY.LOG"},
                       {"SOURCE.TXT", "x,X"},
                       {"SKELDARN.DAT", times("X\r\n", 3) + std::string(50, '\x1a')}};
  put(start);
  // The first run is held in its first read of the list; the second makes
  // its additions meanwhile, or waits for the first to have read.
  BinaryRun held;
  held.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", "SKELDARN.DAT", "-e", "trace=pread64",
                  "-e", "inject=pread64:delay_enter=1500000:when=1"};
  pid_t first = fork();
  if (first == 0) {
    BinaryOutcome outcome = runBinary(dir_, held);
    _exit(outcome.exited ? outcome.status : 99);
  }
  // The first run holds a shared lock on the list while it takes it: wait
  // for that, then let the second run go.
  int probe = open((dir_ / "SKELDARN.DAT").c_str(), O_RDWR);
  ASSERT_GE(probe, 0);
  bool locked = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !locked && std::chrono::steady_clock::now() < until;) {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    locked = fcntl(probe, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(probe);
  EXPECT_TRUE(locked) << "the first run did not hold the list while it read it";
  run();
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Each run adds the 3 lines it found.
  EXPECT_TRUE(sameFolder(undated(snapshot()), overlaid(start, {{"SKELDARN.DAT", times("X\r\n", 9) + std::string(32, '\x1a')},
                                                               {"ACTIVITY.LOG", times(undatedRecord("X"), 6)}})));
}


TEST_F(EndToEnd, APipeWhoseWriterGivesNothingEndsInBoundedTime) {
  const Files start = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", kNamedPipe}};
  put(start);
  // A writer that holds the pipe open and never writes: the test itself,
  // there before the run starts (opened for both ends, the open does not
  // wait for a reader).
  int writer = open((dir_ / "SKELDARN.DAT").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // A limit of its own: a wait far past the ten seconds fails here.
  BinaryRun how;
  how.timeLimit = std::chrono::seconds(15);
  auto started = std::chrono::steady_clock::now();
  run(how);
  auto waited = std::chrono::steady_clock::now() - started;
  close(writer);
  EXPECT_GE(waited, std::chrono::seconds(9)) << "ended without waiting for the writer";
  EXPECT_LT(waited, std::chrono::seconds(13)) << "waited far past ten seconds";
  EXPECT_TRUE(sameFolder(snapshot(), start));
}

TEST_F(EndToEnd, MemoryShortAtAnyPointGivesWholeAdditionsOrASevenNeverATornPair) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit lets it start";
#endif
  // A long identity and lower-case names: an addition needs room for its
  // line, a directory listing and the time zone's rules.
  const std::string identity(30000, 'i');
  const Files folder = {{"SKELDARN.CFG", "source.txt,target.lst,activity.log"},
                        {"source.txt", "x," + identity},
                        {"SKELDARN.DAT", times(identity + "\r\nother\r\n", 3)}};
  constexpr rlim_t kKiB = 1024, kStep = 4 * kKiB;
  BinaryRun how;
  how.timeZone = "Europe/Berlin";
  auto runUnder = [&](rlim_t limit) {
    folder_.reset(folder);
    how.addressSpaceLimit = limit;
    return runBinary(dir_, how);
  };
  // Below some limit the loader itself gives up, before the program runs:
  // found in large steps, then in small ones from one large step below.
  auto loaderGivesUp = [&](rlim_t limit) {
    BinaryOutcome outcome = runUnder(limit);
    return outcome.exited && outcome.status == 127;
  };
  rlim_t limit = 1024 * kKiB;
  for (; limit < 64 * 1024 * kKiB && loaderGivesUp(limit); limit += 64 * kKiB) {
  }
  ASSERT_LT(limit, 64 * 1024 * kKiB) << "the program does not start under any address-space limit";
  for (limit -= 64 * kKiB; loaderGivesUp(limit); limit += kStep) {
  }
  // From there up to where every run makes all its additions, and further.
  bool fatalSeen = false, sevenSeen = false;
  int wholeRunsInARow = 0;
  const rlim_t highest = limit + 16 * 1024 * kKiB;
  for (; wholeRunsInARow < 16 && limit < highest; limit += kStep) {
    SCOPED_TRACE("address space limit " + std::to_string(limit / kKiB) + " KiB");
    BinaryOutcome outcome = runUnder(limit);
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal << ": " << outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    bool ended = false;
    const std::size_t targets = linesOf(get("TARGET.LST"), ended).size();
    EXPECT_TRUE(ended) << "a torn target record";
    std::string activity = get("ACTIVITY.LOG");
    const std::size_t activities = static_cast<std::size_t>(std::count(activity.begin(), activity.end(), '\n'));
    EXPECT_EQ(targets, activities) << "a target record without its activity record";
    if (folder_.has("SKELDARN.ERR")) {
      EXPECT_EQ(get("SKELDARN.ERR"), record(7));
      EXPECT_EQ(outcome.err, "");
      sevenSeen = true;
      wholeRunsInARow = 0;
    } else if (!outcome.err.empty()) {
      // At the start, or while the error log is written: one whole line.
      EXPECT_TRUE(outcome.err.starts_with("skeldarn: Error 7") && outcome.err.find('\n') == outcome.err.size() - 1)
          << outcome.err;
      fatalSeen = true;
      wholeRunsInARow = 0;
    } else {
      EXPECT_EQ(targets, 3u) << "no error, yet not every addition";
      ++wholeRunsInARow;
    }
  }
  EXPECT_EQ(wholeRunsInARow, 16) << "runs still short of memory at " << limit / kKiB << " KiB";
  EXPECT_TRUE(fatalSeen && sevenSeen) << "the sweep did not cross the range where memory runs short";
}

}  // namespace
}  // namespace skeldarn
