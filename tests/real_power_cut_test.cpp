// Power cuts on a real file system. The runs work on a FUSE file system
// (power_cut_fs.py) that keeps of every file the data of its last sync and
// of every folder the entries of its last sync; a cut kills it and mounts
// again what it put down, as a reboot finds the disk. After every cut each
// record in each file is whole, and every record of a run whose exit status
// was seen is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "activity_record.h"
#include "binary_run.h"
#include "folder_snapshot.h"
#include "run_texts.h"
#include "scratch_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using std::chrono::steady_clock;

const char* const kFileSystem = SKELDARN_POWER_CUT_FS;
const char* const kNoFlushShim = SKELDARN_NO_FLUSH_SHIM;
// Debian's interpreter: the one the Debian bindings (python3-fusepy) are for.
const char* const kPython = "/usr/bin/python3";
constexpr std::chrono::seconds kMountLimit{10};
// For one run, far past the few tens of milliseconds one takes here.
constexpr std::chrono::seconds kRunLimit{15};

// Mounting takes root and the FUSE device; a machine without them cannot
// run these tests (the test command's machines are root).
std::optional<std::string> cannotMount() {
  if (geteuid() != 0) return "mounting the FUSE file system takes root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here";
  return std::nullopt;
}

// Waits, until the deadline, for a child to end; kills it when it has not.
// Its status, or nothing when it had to be killed.
std::optional<int> reap(pid_t child, steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return status;
    if (steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return std::nullopt;
}

// The file system over a disk of its own, mounted at root(). The folder, the
// process and the mount are this object's own, and go with it.
class PowerCutDisk {
 public:
  // The disk holds `seed`, every file and folder synced.
  explicit PowerCutDisk(const Files& seed) {
    fs::create_directories(seed_);
    fs::create_directories(disk_);
    fs::create_directories(mount_);
    layOut(seed_, seed);
    mounted_ = start(true);
  }
  ~PowerCutDisk() { stop(); }
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  const fs::path& root() const { return mount_; }
  const ::testing::AssertionResult& mounted() const { return mounted_; }

  // The power cut: the file system killed with all it held in memory, its
  // mount taken away, and mounted again over what its disk holds.
  ::testing::AssertionResult cut() {
    stop();
    return mounted_ = start(false);
  }

 private:
  ::testing::AssertionResult start(bool seeded) {
    std::vector<std::string> words{kPython, kFileSystem, disk_.string(), mount_.string()};
    if (seeded) words.insert(words.end(), {"--seed", seed_.string()});
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // it goes with the test, even a killed one
      int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(log, 1);
      dup2(log, 2);
      close(0);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const auto deadline = steady_clock::now() + kMountLimit;
    struct stat above {};
    stat(folder_.path().c_str(), &above);
    for (;;) {
      struct stat at {};
      if (stat(mount_.c_str(), &at) == 0 && at.st_dev != above.st_dev) return ::testing::AssertionSuccess();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return ::testing::AssertionFailure() << "the file system ended before it was mounted: " << readFile(log_);
      }
      if (steady_clock::now() >= deadline) {
        return ::testing::AssertionFailure()
               << "the file system not mounted after " << kMountLimit.count() << " s: " << readFile(log_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    // Lazily: a request still in flight ends with the process, not the mount.
    umount2(mount_.c_str(), MNT_DETACH);
  }

  ScratchFolder folder_;
  fs::path seed_ = folder_.path() / "seed";
  fs::path disk_ = folder_.path() / "disk";
  fs::path mount_ = folder_.path() / "mnt";
  fs::path log_ = folder_.path() / "file-system.log";
  pid_t pid_ = -1;
  ::testing::AssertionResult mounted_ = ::testing::AssertionFailure() << "not started";
};

// Appends through a descriptor of its own.
void append(const fs::path& file, std::string_view bytes) {
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << file;
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}
void syncPath(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(fsync(fd), 0) << path;
  close(fd);
}

// The runs at once, in a folder each or all in one (the parameter), are two
// tests CTest runs side by side.
class RealPowerCut : public ::testing::TestWithParam<bool> {};

// The file system the proof rests on: a cut keeps a file's data as of its
// last sync through any descriptor, and a folder's entries as of its last
// sync.
TEST_F(RealPowerCut, TheFileSystemKeepsWhatWasSyncedAndNothingElse) {
  if (auto why = cannotMount()) GTEST_SKIP() << *why;
  const Files seed = withDirectories({{"OLD.TXT", "old"}, {"SUB/IN.TXT", "in"}});
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> act;
    Files after;  // the cut
  };
  const Case cases[] = {
      {"a file made and synced, its folder not: gone",
       [](const fs::path& root) {
         append(root / "NEW.TXT", "new");
         syncPath(root / "NEW.TXT");
       },
       seed},
      {"its folder synced, the file not: there, empty",
       [](const fs::path& root) {
         append(root / "NEW.TXT", "new");
         syncPath(root);
       },
       overlaid(seed, {{"NEW.TXT", ""}})},
      {"both synced: whole",
       [](const fs::path& root) {
         append(root / "SUB/NEW.TXT", "new");
         syncPath(root / "SUB/NEW.TXT");
         syncPath(root / "SUB");
       },
       overlaid(seed, {{"SUB/NEW.TXT", "new"}})},
      {"a sync through another descriptor keeps what was written before it, not after",
       [](const fs::path& root) {
         int writer = open((root / "OLD.TXT").c_str(), O_WRONLY | O_APPEND);
         int other = open((root / "OLD.TXT").c_str(), O_RDONLY);
         EXPECT_EQ(write(writer, "1", 1), 1);
         EXPECT_EQ(fdatasync(other), 0);
         EXPECT_EQ(write(writer, "2", 1), 1);
         close(writer);
         close(other);
       },
       overlaid(seed, {{"OLD.TXT", "old1"}})},
      {"renamed and removed, the folders not synced: back",
       [](const fs::path& root) {
         fs::rename(root / "OLD.TXT", root / "SUB/MOVED.TXT");
         fs::remove(root / "SUB/IN.TXT");
         syncPath(root / "SUB/MOVED.TXT");
       },
       seed},
      {"removed, the folder synced: gone",
       [](const fs::path& root) {
         fs::remove(root / "SUB/IN.TXT");
         syncPath(root / "SUB");
       },
       overlaid(seed, {}, {"SUB/IN.TXT"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerCutDisk disk(seed);
    ASSERT_TRUE(disk.mounted());
    c.act(disk.root());
    ASSERT_TRUE(disk.cut());
    EXPECT_TRUE(sameFolder(snapshot(disk.root()), c.after));
  }
}

// Each run works in a folder of its own under the root, with an identity of
// its own, on two lists the runs share at the root.
constexpr int kAdditions = 40;  // of a run that ends
const std::string kTooLong = std::string(32751, 'x') + "\r\n";
const std::string kSharedConfig = "SOURCE.TXT\r\n../TARGET.LST\r\n../ACTIVITY.LOG\r\n";

std::string identityOf(int run) { return "run" + std::to_string(run); }

Files runFolder(int run, const std::string& afterMatches = "") {
  return {{"SKELDARN.CFG", kSharedConfig},
          {"SOURCE.TXT", "x," + identityOf(run)},
          {"SKELDARN.DAT", times(identityOf(run) + "\r\nother\r\n", kAdditions) + afterMatches}};
}

struct Row {
  const char* name;
  Files lists;                       // at the root, synced before the first run
  std::function<Files(int)> folder;  // each run's own
  int additions;                     // records in each list of a run that ended
  std::string errors;                // its SKELDARN.ERR then, when it writes one
  int exitStatus;                    // with --exit-status
  // Made empty through the mount before each run, when it is not there, and
  // never synced: a file someone else made that the run appends to.
  bool activityLogMadeUnsynced = false;
};

const Files kOldLists = {{"TARGET.LST", "old\r\n"}, {"ACTIVITY.LOG", "old\r\n"}};

const Row kRows[] = {
    {"good runs: the lists made by the first", {}, [](int run) { return runFolder(run); }, kAdditions, "", 0},
    {"good runs onto lists there before", kOldLists, [](int run) { return runFolder(run); }, kAdditions, "", 0},
    {"additions, then a recorded error (a line too long)", {}, [](int run) { return runFolder(run, kTooLong); },
     kAdditions, record(15), 1},
    {"a missing source file: the error recorded, nothing added", {},
     [](int run) {
       return overlaid(runFolder(run), {{"SKELDARN.CFG", "MISSING.TXT\r\n../TARGET.LST\r\n../ACTIVITY.LOG\r\n"}});
     },
     0, record(53), 1},
    {"additions, then the fatal report (SKELDARN.ERR a folder)", {},
     [](int run) { return overlaid(runFolder(run, kTooLong), {{"SKELDARN.ERR", kDirectory}}); }, kAdditions, "", 2},
    {"the activity log made by someone else, its folder never synced", {{"TARGET.LST", "old\r\n"}}, [](int run) { return runFolder(run); }, kAdditions, "", 0, true},
};

// The disk before the first run: the lists, and the folders of `runs` runs.
Files seedOf(const Row& row, int runs) {
  Files seed = row.lists;
  for (int run = 1; run <= runs; ++run) {
    for (const auto& [name, bytes] : row.folder(run)) seed[identityOf(run) + "/" + name] = bytes;
  }
  return withDirectories(seed);
}

void prepare(const PowerCutDisk& disk, const Row& row) {
  const fs::path log = disk.root() / "ACTIVITY.LOG";
  if (row.activityLogMadeUnsynced && !fs::exists(log)) writeFile(log, "");
}

const BinaryRun& runHow() {
  static const BinaryRun how = [] {
    BinaryRun run = withArguments({"--exit-status"});
    run.timeLimit = kRunLimit;
    return run;
  }();
  return how;
}

struct RunSeen {
  int folder;  // runs in one folder share its identity and its SKELDARN.ERR
  bool ended;  // its exit status seen
};

// How many records a folder's runs may have left in one file: all of every
// run that ended, and no more than all of every run.
struct Bounds {
  int least = 0, most = 0;
};
std::map<int, Bounds> boundsOf(const std::vector<RunSeen>& runs, int each) {
  std::map<int, Bounds> bounds;
  for (const RunSeen& seen : runs) {
    if (seen.ended) bounds[seen.folder].least += each;
    bounds[seen.folder].most += each;
  }
  return bounds;
}

// What a file holds after what it held before: only whole records, each the
// record of one folder's runs, counted. Fails at anything else.
::testing::AssertionResult countRecords(const std::string& name, const std::string& bytes, const std::string& before,
                                        const std::map<std::string, int>& folderOf, std::map<int, int>& counts) {
  if (!bytes.starts_with(before)) {
    return ::testing::AssertionFailure() << name << " lost what it held before: " << shown(bytes);
  }
  for (std::size_t at = before.size(); at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    auto found = folderOf.find(undated(line));
    if (found == folderOf.end()) {
      return ::testing::AssertionFailure()
             << name << " holds [" << shown(line) << "], not a whole record of a run, at " << at;
    }
    ++counts[found->second];
    at += line.size();
  }
  return ::testing::AssertionSuccess();
}

std::string boundsProblem(const std::string& name, int folder, int count, const Bounds& bounds) {
  if (count >= bounds.least && count <= bounds.most) return "";
  return "\n  " + name + " holds " + std::to_string(count) + " records of " + identityOf(folder) + ", not " +
         std::to_string(bounds.least) + (bounds.most > bounds.least ? " to " + std::to_string(bounds.most) : "");
}

// What the tree must hold, after a cut as at any moment before: the folders
// of the `folders` runs laid out, each with no more than the error records of
// its runs; each list what it held before, then whole records only; in every
// file every record of a run that ended, once.
::testing::AssertionResult wholeAndComplete(const fs::path& root, const Row& row, int folders,
                                            const std::vector<RunSeen>& runs) {
  Files now = snapshot(root);
  std::string problems;
  const std::map<int, Bounds> additions = boundsOf(runs, row.additions);
  for (const std::string list : {"TARGET.LST", "ACTIVITY.LOG"}) {
    const bool wasThere = row.lists.count(list) > 0;
    std::map<std::string, int> folderOf;
    for (const auto& [folder, bounds] : additions) {
      folderOf[list == "TARGET.LST" ? identityOf(folder) + "\r\n" : undatedRecord(identityOf(folder))] = folder;
    }
    std::map<int, int> counts;
    auto it = now.find(list);
    if (it == now.end()) {
      if (wasThere) problems += "\n  " + list + " was there before the runs and is gone";
    } else {
      auto whole = countRecords(list, it->second, wasThere ? row.lists.at(list) : "", folderOf, counts);
      if (!whole) problems += std::string("\n  ") + whole.message();
      now.erase(it);
    }
    for (const auto& [folder, bounds] : additions) problems += boundsProblem(list, folder, counts[folder], bounds);
  }
  Files expected;
  for (int folder = 1; folder <= folders; ++folder) {
    for (const auto& [name, bytes] : row.folder(folder)) expected[identityOf(folder) + "/" + name] = bytes;
  }
  if (!row.errors.empty()) {
    for (const auto& [folder, bounds] : boundsOf(runs, 1)) {
      const std::string name = identityOf(folder) + "/SKELDARN.ERR";
      std::map<int, int> counts;
      auto it = now.find(name);
      if (it != now.end()) {
        auto whole = countRecords(name, it->second, "", {{row.errors, folder}}, counts);
        if (!whole) problems += std::string("\n  ") + whole.message();
        now.erase(it);
      }
      problems += boundsProblem(name, folder, counts[folder], bounds);
    }
  }
  auto same = sameFolder(now, withDirectories(expected));
  if (!same) problems += std::string("\n  ") + same.message();
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "after the runs (" << runs.size() << ")" << problems;
}

TEST_F(RealPowerCut, ACutAfterRunsEndedLosesNoneOfTheirRecords) {
  if (auto why = cannotMount()) GTEST_SKIP() << *why;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    PowerCutDisk disk(seedOf(row, 3));
    ASSERT_TRUE(disk.mounted());
    std::vector<RunSeen> runs;
    // Two runs one after the other, then the cut; a third after it, then
    // another cut.
    for (int run = 1; run <= 3; ++run) {
      prepare(disk, row);
      BinaryOutcome outcome = runBinary(disk.root() / identityOf(run), runHow());
      ASSERT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
      EXPECT_EQ(outcome.status, row.exitStatus) << outcome.err;
      // A recorded error and a fatal report are each said on standard error.
      EXPECT_EQ(outcome.err.empty(), row.exitStatus == 0) << outcome.err;
      runs.push_back({run, true});
      EXPECT_TRUE(wholeAndComplete(disk.root(), row, 3, runs)) << "before the cut";
      if (run == 1) continue;
      ASSERT_TRUE(disk.cut());
      EXPECT_TRUE(wholeAndComplete(disk.root(), row, 3, runs));
    }
  }
}

// The random moments: from a seed given in SKELDARN_POWER_CUT_SEED, to play
// a failure again, or a new one each time; a failure names it.
unsigned randomSeed() {
  if (const char* given = getenv("SKELDARN_POWER_CUT_SEED")) return static_cast<unsigned>(std::stoul(given));
  return std::random_device{}();
}

// A run in `dir`; with a gate (a pipe), it starts once the gate closes.
pid_t startRun(const fs::path& dir, const int* gate = nullptr) {
  int devNull = open("/dev/null", O_WRONLY);
  pid_t child = fork();
  if (child == 0) {
    if (gate) {
      close(gate[1]);
      char go;
      (void)!read(gate[0], &go, 1);
      close(gate[0]);
    }
    execSkeldarn(dir, runHow(), devNull, devNull);
  }
  close(devNull);
  return child;
}

// Kills each run at its moment, measured from now, unless it ended before;
// what was seen of each: an exit status, or nothing.
std::vector<std::optional<int>> killAt(const std::vector<pid_t>& children,
                                       const std::vector<std::chrono::microseconds>& moments) {
  const auto start = steady_clock::now();
  std::vector<std::size_t> order(children.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return moments[a] < moments[b]; });
  for (std::size_t i : order) {
    std::this_thread::sleep_until(start + moments[i]);
    kill(children[i], SIGKILL);  // one that ended is not reaped yet, so the id is still its own
  }
  std::vector<std::optional<int>> seen;
  for (pid_t child : children) {
    std::optional<int> status = reap(child, steady_clock::now() + kRunLimit);
    seen.push_back(status && WIFEXITED(*status) ? std::optional<int>(WEXITSTATUS(*status)) : std::nullopt);
  }
  return seen;
}

// How long a run of this row takes here, the first run of the disk.
std::chrono::microseconds timedRun(PowerCutDisk& disk, const Row& row, std::vector<RunSeen>& runs) {
  prepare(disk, row);
  const auto start = steady_clock::now();
  BinaryOutcome outcome = runBinary(disk.root() / identityOf(1), runHow());
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - start);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.status, row.exitStatus) << outcome.err;
  runs.push_back({1, outcome.exited});
  return took;
}

// Runs killed at random moments (up to half again as long as a whole run
// takes, so some end first), cut now and then: a run killed without a cut
// leaves its records to the next run's flush, whole or not at all.
TEST_F(RealPowerCut, ACutAtAnyMomentOfARunLeavesWholeRecordsAndAllOfEveryRunThatEnded) {
  if (auto why = cannotMount()) GTEST_SKIP() << *why;
  const unsigned seed = randomSeed();
  SCOPED_TRACE("SKELDARN_POWER_CUT_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kRuns = 13;  // every odd run ends with a cut
  bool lossSeen = false;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    PowerCutDisk disk(seedOf(row, kRuns));
    ASSERT_TRUE(disk.mounted());
    std::vector<RunSeen> runs;
    const auto whole = timedRun(disk, row, runs);
    std::uniform_int_distribution<long> moment(0, whole.count() * 3 / 2);
    for (int run = 2; run <= kRuns; ++run) {
      prepare(disk, row);
      const std::chrono::microseconds at(moment(random));
      std::optional<int> status = killAt({startRun(disk.root() / identityOf(run))}, {at}).front();
      if (status) {
        EXPECT_EQ(*status, row.exitStatus) << identityOf(run);
      }
      runs.push_back({run, status.has_value()});
      if (run % 2 == 0) continue;
      const Files before = snapshot(disk.root());
      ASSERT_TRUE(disk.cut());
      if (snapshot(disk.root()) != before) lossSeen = true;
      EXPECT_TRUE(wholeAndComplete(disk.root(), row, kRuns, runs))
          << "the last run's kill at " << at.count() << " us";
    }
  }
  EXPECT_TRUE(lossSeen) << "no cut took anything away: the kills came too early or too late to test anything";
}

// Runs started at once on the same lists, each killed at a random moment
// (up to twice what one run alone takes, so some end first), then the cut:
// each run in a folder of its own, or all in one folder, where they share
// its SKELDARN.ERR as well.
TEST_P(RealPowerCut, ACutAfterRunsAtOnceWereKilledLeavesWholeRecordsAndAllOfEveryRunThatEnded) {
  if (auto why = cannotMount()) GTEST_SKIP() << *why;
  const unsigned seed = randomSeed();
  SCOPED_TRACE("SKELDARN_POWER_CUT_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kAtOnce = 3;
  constexpr int kRounds = 4;
  const bool oneFolder = GetParam();
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + (oneFolder ? ", all in one folder" : ", each in a folder of its own"));
    const int foldersEachRound = oneFolder ? 1 : kAtOnce;
    const int folders = 1 + foldersEachRound * kRounds;
    PowerCutDisk disk(seedOf(row, folders));
    ASSERT_TRUE(disk.mounted());
    std::vector<RunSeen> runs;
    const auto whole = timedRun(disk, row, runs);
    std::uniform_int_distribution<long> moment(0, whole.count() * 2);
    for (int round = 0; round < kRounds; ++round) {
      prepare(disk, row);
      int gate[2];
      ASSERT_EQ(pipe(gate), 0);
      std::vector<int> folderOf;
      std::vector<pid_t> children;
      std::vector<std::chrono::microseconds> moments;
      for (int i = 0; i < kAtOnce; ++i) {
        folderOf.push_back(2 + round * foldersEachRound + (oneFolder ? 0 : i));
        children.push_back(startRun(disk.root() / identityOf(folderOf.back()), gate));
        moments.emplace_back(moment(random));
      }
      close(gate[0]);
      close(gate[1]);
      std::vector<std::optional<int>> seen = killAt(children, moments);
      for (int i = 0; i < kAtOnce; ++i) {
        if (seen[i]) {
          EXPECT_EQ(*seen[i], row.exitStatus) << "a run in " << identityOf(folderOf[i]);
        }
        runs.push_back({folderOf[i], seen[i].has_value()});
      }
      ASSERT_TRUE(disk.cut());
      EXPECT_TRUE(wholeAndComplete(disk.root(), row, folders, runs)) << "round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, RealPowerCut, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& oneFolder) {
                           return oneFolder.param ? "AllInOne" : "EachOfItsOwn";
                         });

// The check catches a program that does not flush: the same runs with their
// flushes made no-ops lose records on the cut, while before it every file
// held them all.
TEST_F(RealPowerCut, TheCheckCatchesARunThatDoesNotFlush) {
  if (auto why = cannotMount()) GTEST_SKIP() << *why;
  struct Shim {
    const char* name;
    const char* skips;  // NO_FLUSH_OF, or nothing for every flush
  };
  const Shim shims[] = {
      {"nothing flushed", nullptr},
      {"the files not flushed, their folders synced", "files"},
      {"the files flushed, their folders not synced", "folders"},
  };
  for (const Shim& shim : shims) {
    for (const Row& row : kRows) {
      // Folders unsynced lose only a file whose entry was never synced: one
      // the run created, or one someone else made and left so.
      const bool newEntry = row.lists.empty() || !row.errors.empty() || row.activityLogMadeUnsynced;
      if (shim.skips && std::string(shim.skips) == "folders" && !newEntry) continue;
      SCOPED_TRACE(std::string(shim.name) + ", " + row.name);
      PowerCutDisk disk(seedOf(row, 1));
      ASSERT_TRUE(disk.mounted());
      BinaryRun how = runHow();
      how.wrapper = {"env", std::string("LD_PRELOAD=") + kNoFlushShim};
      if (shim.skips) how.wrapper.push_back(std::string("NO_FLUSH_OF=") + shim.skips);
      BinaryOutcome outcome = runBinary(disk.root() / identityOf(1), how);
      ASSERT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
      EXPECT_EQ(outcome.status, row.exitStatus) << outcome.err;
      const std::vector<RunSeen> runs{{1, true}};
      EXPECT_TRUE(wholeAndComplete(disk.root(), row, 1, runs)) << "before the cut";
      ASSERT_TRUE(disk.cut());
      EXPECT_FALSE(wholeAndComplete(disk.root(), row, 1, runs)) << "the records of a run that flushed nothing survived";
    }
  }
}

}  // namespace
}  // namespace skeldarn
