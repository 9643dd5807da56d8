#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "binary_run.h"
#include "test_support.h"
#include "run_texts.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using Files = std::map<std::string, std::string>;

const std::string kAt = " has been added to VORNE.DAT on 03-07-2024 at 09:05:03\r\n";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skeldarn-run-XXXXXX";
    dir_ = mkdtemp(pattern);
    // Open to the unprivileged runs too.
    chmod(dir_.c_str(), 0777);
  }
  void TearDown() override {
    chmodAll(0755);
    fs::remove_all(dir_);
  }
  void chmodAll(mode_t mode) {
    for (auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_symlink()) chmod(entry.path().c_str(), entry.is_directory() ? 0777 : mode);
    }
  }
  void put(const Files& files) {
    for (const auto& [name, bytes] : files) writeFile(dir_ / name, bytes);
    chmodAll(0666);
  }
  std::string get(const std::string& name) { return readFile(dir_ / name); }
  bool has(const std::string& name) { return fs::exists(dir_ / name); }
  static bool haveFakeTime() { return *kFakeTimeLibrary != '\0' && fs::exists(kFakeTimeLibrary); }

  // A run that must end by itself: one that waits for ever fails the test.
  static BinaryRun bounded(BinaryRun how = {}, int seconds = 20) {
    how.wrapper = {"timeout", "-s", "KILL", std::to_string(seconds)};
    return how;
  }
  // A pipe with no writer ends at once: a run that waits for one is killed
  // long before the wait for a silent device would end.
  static constexpr int kPipeSeconds = 3;

  // Runs the program and checks what every run must: exit status 0, and
  // nothing on standard output.
  BinaryOutcome run(const BinaryRun& how = {}) {
    BinaryOutcome outcome = runBinary(dir_, how);
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    return outcome;
  }

  fs::path dir_;
};

TEST_F(EndToEnd, AGoodRunAddsEveryEqualLine) {
  if (!haveFakeTime()) GTEST_FAIL() << "cannot run: libfaketime was not found (install the Debian package faketime)";
  put({{"SKELDARN.CFG", kStandardConfig},
       {"source.txt", "first,abc\r\n"},
       {"SKELDARN.DAT", "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n"}});
  auto outcome = run(withFixedClock("2024-03-07 09:05:03"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(get("TARGET.LST"), "abc\r\nabc\r\nabc\r\n");
  EXPECT_EQ(get("ACTIVITY.LOG"), "abc" + kAt + "abc" + kAt + "abc" + kAt);
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

TEST_F(EndToEnd, QuotedFieldsAndAnEmptyIdentity) {
  if (!haveFakeTime()) GTEST_FAIL() << "cannot run: libfaketime was not found (install the Debian package faketime)";
  put({{"SKELDARN.CFG", "\"in, quotes.txt\" , \"out\\list.lst\",log.txt"},
       {"in, quotes.txt", "\"one, two\",\"\"\r\n"},
       {"out/.keep", ""},
       {"SKELDARN.DAT", "a\r\n\r\n\"\"\r\n\r\n"}});
  run(withFixedClock("2024-03-07 09:05:03"));
  EXPECT_EQ(get("out/LIST.LST"), "\r\n\r\n");
  EXPECT_EQ(get("LOG.TXT"), kAt + kAt);
}

TEST_F(EndToEnd, AListEndingInCtrlZIsContinuedOverIt) {
  if (!haveFakeTime()) GTEST_FAIL() << "cannot run: libfaketime was not found (install the Debian package faketime)";
  put({{"SKELDARN.CFG", kStandardConfig},
       {"SOURCE.TXT", "x,abc"},
       {"SKELDARN.DAT", "abc"},
       {"TARGET.LST", "old\r\n\x1a"},
       {"ACTIVITY.LOG", "older" + kAt + std::string(3, '\x1a')}});
  run(withFixedClock("2024-03-07 09:05:03"));
  EXPECT_EQ(get("TARGET.LST"), "old\r\nabc\r\n");
  // The record is longer than the Ctrl-Z run it starts on.
  EXPECT_EQ(get("ACTIVITY.LOG"), "older" + kAt + "abc" + kAt);
}

TEST_F(EndToEnd, AMatchListThatIsItsOwnTargetIsScannedAsItStood) {
  put({{"SKELDARN.CFG", "SOURCE.TXT,skeldarn.dat,ACTIVITY.LOG"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\nabc\r\n"}});
  // Were the appended lines scanned too, the run would go on until the limit.
  run(withFileSizeLimit(1 << 20));
  EXPECT_EQ(get("SKELDARN.DAT"), "abc\r\nabc\r\nabc\r\nabc\r\n");
  std::string activity = get("ACTIVITY.LOG");
  EXPECT_EQ(std::count(activity.begin(), activity.end(), '\n'), 2);
  EXPECT_FALSE(has("SKELDARN.ERR"));
}

struct GoodRunCase {
  const char* name;
  Files files;  // over the standard configuration
  Files after;  // files that must then hold exactly this
  std::string clock = "2024-03-07 09:05:03";  // empty: the real clock, the run bounded in time
  std::vector<std::string> fifos = {};
  std::vector<std::pair<std::string, std::string>> links = {};  // name, where it points
  std::string timeZone = "UTC";
};

// The file's bytes as expected, where a '#' of the expected text stands for
// any digit (a clock that runs).
bool fits(const std::string& got, const std::string& expected) {
  if (got.size() != expected.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(got[i])) != 0;
    if (expected[i] == '#' ? !digit : got[i] != expected[i]) return false;
  }
  return true;
}

std::string times(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

TEST_F(EndToEnd, GoodRunsWriteEveryRecordWholeOnItsOwnLineInTheFileNamed) {
  if (!haveFakeTime()) GTEST_FAIL() << "cannot run: libfaketime was not found (install the Debian package faketime)";
  const std::string ownTarget = "SOURCE.TXT,SKELDARN.DAT,ACTIVITY.LOG";
  const std::string perLind = times("Per Lind\r\n", 20);
  const std::string filler = times("a line of the list that is not the identity\r\n", 2000);  // past one read
  const std::string deep = "sub/" + std::string(245, 'b');
  const GoodRunCase cases[] = {
      {"a target list whose last line has no line end",
       {{"SOURCE.TXT", "x,Marta Olsen"}, {"SKELDARN.DAT", "Marta Olsen"}, {"TARGET.LST", "Per Lind"}},
       {{"TARGET.LST", "Per Lind\r\nMarta Olsen\r\n"}, {"ACTIVITY.LOG", "Marta Olsen" + kAt}}},
      {"an activity log whose last line has no line end, then a Ctrl-Z",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"ACTIVITY.LOG", "old\x1a\x1a"}},
       {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", "old\r\nabc" + kAt}}},
      {"a match list that is its own target and ends in Ctrl-Z",
       {{"SKELDARN.CFG", ownTarget},
        {"SOURCE.TXT", "x,Marta Olsen"},
        {"SKELDARN.DAT", "Marta Olsen\r\n" + perLind + std::string(100, '\x1a')}},
       {{"SKELDARN.DAT", "Marta Olsen\r\n" + perLind + "Marta Olsen\r\n" + std::string(87, '\x1a')},
        {"ACTIVITY.LOG", "Marta Olsen" + kAt}}},
      {"every line of its own target equal, then a Ctrl-Z",
       {{"SKELDARN.CFG", ownTarget}, {"SOURCE.TXT", "x,X"}, {"SKELDARN.DAT", times("X\r\n", 100) + "\x1a"}},
       {{"SKELDARN.DAT", times("X\r\n", 200)}, {"ACTIVITY.LOG", times("X" + kAt, 100)}}},
      {"its own target, longer than one read",
       {{"SKELDARN.CFG", ownTarget},
        {"SOURCE.TXT", "x,Marta Olsen"},
        {"SKELDARN.DAT", "Marta Olsen\r\n" + filler + std::string(20, '\x1a')}},
       {{"SKELDARN.DAT", "Marta Olsen\r\n" + filler + "Marta Olsen\r\n" + std::string(7, '\x1a')},
        {"ACTIVITY.LOG", "Marta Olsen" + kAt}}},
      {"two spellings of the source: the one written is read",
       {{"SKELDARN.CFG", "source.txt,TARGET.LST,ACTIVITY.LOG"},
        {"source.txt", "x,lower"},
        {"SOURCE.TXT", "x,upper"},
        {"SKELDARN.DAT", "upper\r\nlower\r\n"}},
       {{"TARGET.LST", "lower\r\n"}}},
      {"a name longer than 255 bytes is used whole",
       {{"SKELDARN.CFG", "SOURCE.TXT," + times("./", 125) + "TARGET.LST.NEW,ACTIVITY.LOG"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {"TARGET.LST", "old\r\n"}},
       {{"TARGET.LST.NEW", "abc\r\n"}, {"TARGET.LST", "old\r\n"}}},
      {"a deep name longer than 255 bytes is used whole",
       {{"SKELDARN.CFG", "SOURCE.TXT," + deep + "/TARGET.LST,ACTIVITY.LOG"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {deep + "/.keep", ""}},
       {{deep + "/TARGET.LST", "abc\r\n"}}},
      {"a link that leads nowhere is appended through",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"real/.keep", ""}},
       {{"real/LIST.TXT", "abc\r\n"}},
       "2024-03-07 09:05:03",
       {},
       {{"TARGET.LST", "real/LIST.TXT"}}},
      {"the last tenths of a second of a year",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"ACTIVITY.LOG", "abc has been added to VORNE.DAT on 12-31-2024 at 23:59:59\r\n"}},
       "2024-12-31 23:59:59.7"},
      {"a date after 2099",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"ACTIVITY.LOG", "abc has been added to VORNE.DAT on 03-01-2100 at 08:00:00\r\n"}},
       "2100-03-01 08:00:00"},
      {"rounded into an hour that is skipped (Berlin)",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"ACTIVITY.LOG", "abc has been added to VORNE.DAT on 03-31-2024 at 03:00:00\r\n"}},
       "2024-03-31 01:59:59.7", {}, {}, "Europe/Berlin"},
      {"rounded at the end of the first pass of an hour that comes twice (New York)",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"ACTIVITY.LOG", "abc has been added to VORNE.DAT on 11-03-2024 at 01:00:00\r\n"}},
       "@1730613599.7", {}, {}, "America/New_York"},
      {"a clock set before year 1 writes digits alone",
       {{"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {{"ACTIVITY.LOG", "abc has been added to VORNE.DAT on ##-##-0000 at ##:##:##\r\n"}},
       "-99999999999"},
      {"a file of the system that reports no size as the match list",
       {{"SOURCE.TXT", "x,\"skeldarn\n\""}},
       {{"TARGET.LST", "skeldarn\n\r\n"}},
       "2024-03-07 09:05:03", {}, {{"SKELDARN.DAT", "/proc/self/comm"}}},
      {"a named pipe with no writer as the match list",
       {{"SOURCE.TXT", "x,abc"}},
       {{"TARGET.LST", ""}, {"SKELDARN.ERR", ""}},
       "",
       {"SKELDARN.DAT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    chmod(dir_.c_str(), 0777);
    Files files = {{"SKELDARN.CFG", kStandardConfig}};
    for (const auto& [name, bytes] : c.files) files[name] = bytes;
    put(files);
    for (const auto& name : c.fifos) ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0666), 0);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, dir_ / name);
    BinaryRun how = c.clock.empty() ? bounded({}, c.fifos.empty() ? 20 : kPipeSeconds) : withFixedClock(c.clock);
    how.timeZone = c.timeZone;
    auto outcome = run(how);
    EXPECT_EQ(outcome.err, "");
    for (const auto& [name, bytes] : c.after) {
      std::string got = get(name);
      EXPECT_EQ(got.size(), bytes.size()) << name;
      EXPECT_TRUE(fits(got, bytes)) << name << ": " << shown(got.substr(0, 200));
    }
    if (!c.after.count("SKELDARN.ERR")) {
      EXPECT_FALSE(has("SKELDARN.ERR")) << get("SKELDARN.ERR");
    }
  }
}

// A folder in which a run succeeds with one addition; each error case
// overlays (or takes away) only what makes it fail.
const Files kGoodFolder = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}};

struct ErrorCase {
  const char* name;
  Files overlay;
  std::vector<std::string> removed;
  int number;
  Files after;  // files that must then hold exactly this
  std::vector<std::string> absent = {};  // files that must not be there
  std::vector<std::string> fifos = {};   // named pipes with no writer
};

TEST_F(EndToEnd, EachFailureIsOneRecordInTheErrorLog) {
  const std::string longIdentity(32697, 'i');
  const ErrorCase cases[] = {
      {"no configuration", {}, {"SKELDARN.CFG"}, 53, {}},
      {"too few paths", {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST\r\n"}}, {}, 62, {}},
      {"no source", {}, {"SOURCE.TXT"}, 53, {}},
      {"source in a missing directory", {{"SKELDARN.CFG", "NODIR\\SOURCE.TXT,T,A"}}, {}, 76, {}},
      {"empty source name", {{"SKELDARN.CFG", "\"\",T,A"}}, {}, 64, {}},
      {"wild source name", {{"SKELDARN.CFG", "*.TXT,T,A"}}, {}, 64, {}},
      {"drive letter", {{"SKELDARN.CFG", "C:\\SOURCE.TXT,T,A"}}, {}, 68, {}},
      {"one field in the source", {{"SOURCE.TXT", "lonely\r\n"}}, {}, 62, {}},
      {"no match list", {}, {"SKELDARN.DAT"}, 53, {}},
      {"target is a directory", {{"TARGET.LST/x", ""}}, {}, 75, {}},
      {"target in a missing directory", {{"SKELDARN.CFG", "SOURCE.TXT,NO\\T.LST,A"}}, {}, 76, {}},
      {"target is a device", {{"SKELDARN.CFG", "SOURCE.TXT,/dev/null,A"}}, {}, 54, {}},
      {"empty target name", {{"SKELDARN.CFG", "SOURCE.TXT,,A"}}, {}, 64, {}},
      {"activity log is a directory", {{"ACTIVITY.LOG/x", ""}}, {}, 75, {{"TARGET.LST", "abc\r\n"}}},
      {"identity too long for the activity line",
       {{"SOURCE.TXT", "x," + longIdentity}, {"SKELDARN.DAT", longIdentity}},
       {},
       15,
       {},
       {"TARGET.LST", "ACTIVITY.LOG"}},
      {"a NUL in a name", {{"SKELDARN.CFG", std::string("SOURCE.TXT,TARGET.LST\0.NEW,ACTIVITY.LOG", 40)}}, {}, 64,
       {}, {"TARGET.LST", "ACTIVITY.LOG"}},
      {"a name that ends in a separator names no file", {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST/,A"},
       {"TARGET.LST", "old\r\n"}}, {}, 76, {{"TARGET.LST", "old\r\n"}}},
      {"a name too long for the system", {{"SKELDARN.CFG", "SOURCE.TXT," + std::string(300, 't') + ",A"}}, {}, 76, {}},
      {"a named pipe with no writer as the configuration", {}, {"SKELDARN.CFG"}, 62, {}, {}, {"SKELDARN.CFG"}},
      {"a named pipe with no writer as the source", {}, {"SOURCE.TXT"}, 62, {}, {}, {"SOURCE.TXT"}},
      {"error log ending in Ctrl-Z",
       {{"SKELDARN.ERR", record(62) + "\x1a"}},
       {"SKELDARN.CFG"},
       53,
       {{"SKELDARN.ERR", record(62) + record(53)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    chmod(dir_.c_str(), 0777);
    Files files = kGoodFolder;
    for (const auto& [name, bytes] : c.overlay) files[name] = bytes;
    for (const auto& name : c.removed) files.erase(name);
    put(files);
    for (const auto& name : c.fifos) ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0666), 0);
    auto outcome = run(bounded({}, c.fifos.empty() ? 20 : kPipeSeconds));
    EXPECT_EQ(outcome.err, "");
    if (!c.after.count("SKELDARN.ERR")) {
      EXPECT_EQ(get("SKELDARN.ERR"), record(c.number));
    }
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(get(name).size(), bytes.size()) << name;
    for (const auto& [name, bytes] : c.after) EXPECT_TRUE(get(name) == bytes) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(has(name)) << name;
  }
}

TEST_F(EndToEnd, TwoFailingRunsGiveTwoRecordsOldestFirst) {
  put({{"SKELDARN.CFG", "SOURCE.TXT"}});
  run();
  fs::remove(dir_ / "SKELDARN.CFG");
  run();
  EXPECT_EQ(get("SKELDARN.ERR"), record(62) + record(53));
}

TEST_F(EndToEnd, ReadOnlyFilesAreRefused) {
  // As root every file is writable: the run switches to user nobody.
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"TARGET.LST", "old\r\n"}});
  chmod((dir_ / "TARGET.LST").c_str(), 0444);
  NobodyProgram nobody;
  run(nobody.how());
  EXPECT_EQ(get("TARGET.LST"), "old\r\n");
  EXPECT_EQ(get("SKELDARN.ERR"), record(75));

  // A read-only error log: nothing added, the fatal report instead.
  chmod((dir_ / "SKELDARN.ERR").c_str(), 0444);
  auto outcome = run(nobody.how());
  EXPECT_EQ(get("SKELDARN.ERR"), record(75));
  EXPECT_EQ(outcome.err, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n");
}

TEST_F(EndToEnd, WithNoTerminalTheFatalReportIsOneLineOnStandardError) {
  put({{"SKELDARN.ERR/x", ""}});
  auto outcome = run();
  EXPECT_EQ(outcome.err, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n");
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"TARGET.LST", "SKELDARN.ERR"}) fs::remove(dir_ / name);
    put({{"SKELDARN.CFG", kStandardConfig},
         {"SOURCE.TXT", "x," + std::string(40, 'n')},
         {"SKELDARN.DAT", std::string(40, 'n')}});
    auto outcome = run(withFileSizeLimit(c.limit));
    EXPECT_EQ(get("TARGET.LST"), c.target);
    EXPECT_EQ(get("SKELDARN.ERR"), c.errors);
    EXPECT_EQ(outcome.err, c.fatalReport);
  }
}

TEST_F(EndToEnd, RunsStartedTogetherLoseNoRecord) {
  constexpr int kRuns = 32, kMatches = 5;
  std::string list;
  for (int i = 0; i < kMatches; ++i) list += "abc\r\nother\r\n";
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", list}});
  for (const auto& outcome : runBinaryTogether(dir_, kRuns)) {
    EXPECT_TRUE(outcome.exited && outcome.status == 0);
  }
  std::string target = get("TARGET.LST");
  std::string expected;
  for (int i = 0; i < kRuns * kMatches; ++i) expected += "abc\r\n";
  EXPECT_EQ(target.size(), expected.size());
  EXPECT_TRUE(target == expected) << "records lost or mixed";
  std::string activity = get("ACTIVITY.LOG");
  const std::string shape = "abc has been added to VORNE.DAT on ##-##-#### at ##:##:##\r\n";
  ASSERT_EQ(activity.size(), shape.size() * kRuns * kMatches);
  for (std::size_t at = 0; at < activity.size(); at += shape.size()) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      bool fits = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(activity[at + i])) != 0
                                  : activity[at + i] == shape[i];
      ASSERT_TRUE(fits) << "record at offset " << at << ": " << activity.substr(at, shape.size());
    }
  }
  EXPECT_FALSE(has("SKELDARN.ERR"));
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
    fs::remove_all(dir_ / "SKELDARN.ERR");
    put({{"SKELDARN.CFG", "SOURCE.TXT," + c.targetList + ",A"},
         {"SOURCE.TXT", "x,abc"},
         {"SKELDARN.DAT", "abc"},
         {"TARGET.LST", "old\r\n"}});
    int holder = open((dir_ / c.targetList).c_str(), O_RDWR);  // an absolute name stands as it is
    ASSERT_GE(holder, 0);
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_SETLK, &lock), 0);
    auto started = std::chrono::steady_clock::now();
    run();
    auto waited = std::chrono::steady_clock::now() - started;
    close(holder);
    if (c.waits) {
      EXPECT_GE(waited, std::chrono::seconds(9)) << "gave up without waiting";
    } else {
      EXPECT_LT(waited, std::chrono::seconds(5)) << "waited for a lock on a device";
    }
    EXPECT_EQ(get("TARGET.LST"), "old\r\n");
    EXPECT_EQ(get("SKELDARN.ERR"), record(c.number));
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

bool isActivityRecord(const std::string& line) {
  const std::string shape = "abc has been added to VORNE.DAT on ##-##-#### at ##:##:##";
  if (line.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool fits = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

TEST_F(EndToEnd, ARunKilledAtAnyWriteLeavesOnlyWholeRecords) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_FAIL() << "cannot run: strace is not installed";
  // Three additions: six records, each one write.
  constexpr int kWrites = 6;
  for (int k = 1; k <= kWrites; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    chmod(dir_.c_str(), 0777);
    put({{"SKELDARN.CFG", kStandardConfig},
         {"SOURCE.TXT", "x,abc"},
         {"SKELDARN.DAT", "abc\r\nzzz\r\nabc\r\nabc"},
         {"TARGET.LST", "old\r\n"}});
    BinaryRun killed;
    // Records reach a disk file through pwrite.
    killed.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write,pwrite64",
                      "-e", "inject=write,pwrite64:signal=SIGKILL:when=" + std::to_string(k)};
    BinaryOutcome outcome = runBinary(dir_, killed);
    EXPECT_FALSE(outcome.exited && outcome.status == 0) << "the run was not killed";
    run();

    bool ended = false;
    std::vector<std::string> target = linesOf(get("TARGET.LST"), ended);
    EXPECT_TRUE(ended) << "the target list ends in a torn record";
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target.front(), "old");
    for (std::size_t i = 1; i < target.size(); ++i) EXPECT_EQ(target[i], "abc") << "line " << i + 1;
    std::vector<std::string> activity = linesOf(get("ACTIVITY.LOG"), ended);
    EXPECT_TRUE(ended || activity.empty()) << "the activity log ends in a torn record";
    for (const auto& line : activity) EXPECT_TRUE(isActivityRecord(line)) << line;
    // The clean run adds three of each; the killed one at most one target
    // record more than activity records.
    std::size_t added = target.size() - 1;
    EXPECT_GE(activity.size(), 3u);
    EXPECT_GE(added, activity.size()) << "an activity record without its target record";
    EXPECT_LE(added, activity.size() + 1);
    EXPECT_FALSE(has("SKELDARN.ERR"));
  }
}

TEST_F(EndToEnd, AFatalReportToAStandardErrorNobodyReadsStillExitsZero) {
  put({{"SKELDARN.ERR/x", ""}});
  int gone[2];
  ASSERT_EQ(pipe(gone), 0);
  close(gone[0]);  // the reader has gone before the run starts
  int devNull = open("/dev/null", O_WRONLY);
  pid_t child = fork();
  if (child == 0) execSkeldarn(dir_, BinaryRun{}, devNull, gone[1]);
  close(gone[1]);
  close(devNull);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}


TEST_F(EndToEnd, ADirectoryThatMayBeEnteredButNotListedTakesNewNamesAndLinks) {
  // As root every directory can be listed: the run switches to user nobody.
  put({{"SKELDARN.CFG", "SOURCE.TXT,logs/TARGET.LST,logs/new.log"},
       {"SOURCE.TXT", "x,abc"},
       {"SKELDARN.DAT", "abc"},
       {"logs/.keep", ""}});
  fs::create_symlink("real.lst", dir_ / "logs/TARGET.LST");
  chmod((dir_ / "logs").c_str(), 0333);
  run(NobodyProgram().how());
  chmod((dir_ / "logs").c_str(), 0777);
  EXPECT_FALSE(has("SKELDARN.ERR")) << get("SKELDARN.ERR");
  EXPECT_EQ(get("logs/real.lst"), "abc\r\n") << "the link leads to the file it names";
  EXPECT_TRUE(has("logs/NEW.LOG")) << "a new name is created in capitals";
}

TEST_F(EndToEnd, ARunThatAppendsToAListAnotherRunIsOpeningLeavesItAsItStood) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_FAIL() << "cannot run: strace is not installed";
  put({{"SKELDARN.CFG", "SOURCE.TXT,SKELDARN.DAT,ACTIVITY.LOG"},
       {"SOURCE.TXT", "x,X"},
       {"SKELDARN.DAT", times("X\r\n", 3) + std::string(50, '\x1a')}});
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
  std::string activity = get("ACTIVITY.LOG");
  EXPECT_EQ(std::count(activity.begin(), activity.end(), '\n'), 6) << "each run adds the 3 lines it found";
  EXPECT_EQ(get("SKELDARN.DAT"), times("X\r\n", 9) + std::string(32, '\x1a'));
}


TEST_F(EndToEnd, APipeWhoseWriterGivesNothingEndsInBoundedTime) {
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}});
  ASSERT_EQ(mkfifo((dir_ / "SKELDARN.DAT").c_str(), 0666), 0);
  // A writer that holds the pipe open and never writes.
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open((dir_ / "SKELDARN.DAT").c_str(), O_WRONLY);
    sleep(60);
    _exit(fd >= 0 ? 0 : 1);
  }
  auto started = std::chrono::steady_clock::now();
  run(bounded());
  auto waited = std::chrono::steady_clock::now() - started;
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_LT(waited, std::chrono::seconds(15));
  EXPECT_FALSE(has("SKELDARN.ERR")) << get("SKELDARN.ERR");
  EXPECT_FALSE(has("TARGET.LST"));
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
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put(folder);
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
    if (has("SKELDARN.ERR")) {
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
