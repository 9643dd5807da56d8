#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "binary_run.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using Files = std::map<std::string, std::string>;

const std::string kAt = " has been added to VORNE.DAT on 03-07-2024 at 09:05:03\r\n";
const std::string kStandardConfig = "SOURCE.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n";

std::string record(int number) { return "Error  " + std::to_string(number) + "  on line  0 \r\n"; }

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
    auto outcome = run();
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
  char pattern[] = "/tmp/skeldarn-bin-XXXXXX";
  fs::path binDir = mkdtemp(pattern);
  chmod(binDir.c_str(), 0755);
  BinaryRun asUser = asNobody(binDir);
  run(asUser);
  EXPECT_EQ(get("TARGET.LST"), "old\r\n");
  EXPECT_EQ(get("SKELDARN.ERR"), record(75));

  // A read-only error log: nothing added, the fatal report instead.
  chmod((dir_ / "SKELDARN.ERR").c_str(), 0444);
  auto outcome = run(asUser);
  fs::remove_all(binDir);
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

TEST_F(EndToEnd, ATargetListLockedTooLongIsASharingViolation) {
  put({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"TARGET.LST", "old\r\n"}});
  int holder = open((dir_ / "TARGET.LST").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_SETLK, &lock), 0);
  auto started = std::chrono::steady_clock::now();
  run();
  auto waited = std::chrono::steady_clock::now() - started;
  close(holder);
  EXPECT_GE(waited, std::chrono::seconds(9)) << "gave up without waiting";
  EXPECT_EQ(get("TARGET.LST"), "old\r\n");
  EXPECT_EQ(get("SKELDARN.ERR"), record(70));
}

}  // namespace
}  // namespace skeldarn
