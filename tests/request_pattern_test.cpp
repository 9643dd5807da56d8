// The requests that reach the kernel, seen from outside with strace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "binary_run.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

struct FileRequests {
  std::vector<long> readsAsked, readsGiven, writesAsked;
  int opens = 0;
};

// The call's result: the number after the last "= ", or -1.
long resultOf(const std::string& line) {
  std::size_t at = line.rfind("= ");
  if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at + 2]))) return -1;
  return std::stol(line.substr(at + 2));
}

// Requests per file name, from an strace log.
std::map<std::string, FileRequests> requestsByFile(const std::string& log) {
  std::map<long, std::string> names{{1, "<stdout>"}};
  std::map<std::string, FileRequests> files;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::string call = line.substr(0, line.find('('));
    std::size_t args = call.size() + 1;
    if (call == "open" || call == "openat") {
      std::size_t from = line.find('"'), to = line.find('"', from + 1);
      long fd = resultOf(line);
      if (from == std::string::npos || fd < 0) continue;
      std::string name = fs::path(line.substr(from + 1, to - from - 1)).filename();
      names[fd] = name;
      files[name].opens++;
    } else if (call == "read" || call == "write" || call == "pread64" || call == "pwrite64") {
      auto it = names.find(std::stol(line.substr(args)));
      if (it == names.end()) continue;
      // The count is the third argument; pread64 and pwrite64 add an offset.
      std::size_t closing = line.rfind(')');
      std::size_t comma = line.rfind(", ", closing);
      if (call[0] == 'p') {
        closing = comma;
        comma = line.rfind(", ", closing - 1);
      }
      long asked = std::stol(line.substr(comma + 2, closing - comma - 2));
      FileRequests& file = files[it->second];
      if (call == "read" || call == "pread64") {
        file.readsAsked.push_back(asked);
        file.readsGiven.push_back(resultOf(line));
      } else {
        file.writesAsked.push_back(asked);
      }
    } else if (call == "close") {
      names.erase(std::stol(line.substr(args)));
    }
  }
  return files;
}

class RequestPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_FAIL() << "cannot run: strace is not installed";
    char pattern[] = "/tmp/skeldarn-strace-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::map<std::string, FileRequests> traced() {
    fs::path log = dir_.string() + ".strace";
    BinaryRun how;
    how.wrapper = {"strace", "-qq", "-s", "0", "-e", "trace=open,openat,read,write,pread64,pwrite64,close,getdents64,fsync", "-o", log.string()};
    BinaryOutcome outcome = runBinary(dir_, how);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    std::string text = readFile(log);
    fs::remove(log);
    listings_ = 0;
    for (std::size_t at = 0; (at = text.find("getdents64(", at)) != std::string::npos; ++at) ++listings_;
    directoryOpens_ = 0;
    for (std::size_t at = 0; (at = text.find("O_DIRECTORY", at)) != std::string::npos; ++at) ++directoryOpens_;
    // A directory opened to sync it at the end of the run is not listed.
    for (std::size_t at = 0; (at = text.find("\nfsync(", at)) != std::string::npos; ++at) --directoryOpens_;
    return requestsByFile(text);
  }

  fs::path dir_;
  int listings_ = 0;  // directory reads of the last traced run
  int directoryOpens_ = 0;  // directories it opened to list them
};

TEST_F(RequestPattern, AScanWithTwoAdditions) {
  std::string list = "abc\r\nabc\r\n";
  list += std::string(300 - list.size() - 2, 'z') + "\r\n";
  ASSERT_EQ(list.size(), 300u);
  writeFile(dir_ / "SKELDARN.CFG", "SOURCE.TXT,TARGET.LST,ACTIVITY.LOG");
  writeFile(dir_ / "SOURCE.TXT", "x,abc");
  writeFile(dir_ / "SKELDARN.DAT", list);
  writeFile(dir_ / "TARGET.LST", std::string(400, 't'));
  auto files = traced();

  const FileRequests& matchList = files["SKELDARN.DAT"];
  EXPECT_EQ(matchList.readsAsked, std::vector<long>({300})) << "a small list in one read, its end known";
  EXPECT_EQ(matchList.readsGiven, std::vector<long>({300}));

  // Its last line has no line end, so the first record starts with one.
  const FileRequests& target = files["TARGET.LST"];
  EXPECT_EQ(target.opens, 2);
  EXPECT_EQ(target.writesAsked, std::vector<long>({7, 5}));
  EXPECT_EQ(target.readsAsked, std::vector<long>({257, 257})) << "the last 256 bytes and the one before, per open";
  EXPECT_EQ(readFile(dir_ / "TARGET.LST"), std::string(400, 't') + "\r\nabc\r\nabc\r\n");

  const FileRequests& activity = files["ACTIVITY.LOG"];
  EXPECT_EQ(activity.writesAsked, std::vector<long>({59, 59}));
  EXPECT_EQ(activity.readsAsked, std::vector<long>({59})) << "nothing to search at the first open";

  EXPECT_TRUE(files["<stdout>"].writesAsked.empty());
}

TEST_F(RequestPattern, NamesFoundAsWrittenOrInCapitalsListNoDirectory) {
  writeFile(dir_ / "SKELDARN.CFG", "source.txt,logs/target.lst,LOGS/ACTIVITY.LOG");
  writeFile(dir_ / "source.txt", "x,abc");
  writeFile(dir_ / "SKELDARN.DAT", "abc\r\nabc\r\n");
  writeFile(dir_ / "logs/target.lst", "");
  writeFile(dir_ / "LOGS/ACTIVITY.LOG", "");
  auto files = traced();
  EXPECT_EQ(files["target.lst"].writesAsked, std::vector<long>({5, 5}));
  EXPECT_EQ(files["ACTIVITY.LOG"].writesAsked, std::vector<long>({59, 59}));
  EXPECT_EQ(listings_, 0) << "a directory was listed although every name stands as written";
}

TEST_F(RequestPattern, NamesFoundWithoutRegardToCaseAreListedForOncePerRun) {
  writeFile(dir_ / "SKELDARN.CFG", "source.txt,target.lst,activity.log");
  writeFile(dir_ / "Source.Txt", "x,abc");
  std::string list;
  for (int i = 0; i < 200; ++i) list += "abc\r\n";
  writeFile(dir_ / "SKELDARN.DAT", list);
  writeFile(dir_ / "Target.Lst", "");
  for (int i = 0; i < 3000; ++i) writeFile(dir_ / ("entry" + std::to_string(i)), "");
  auto files = traced();
  EXPECT_EQ(files["Target.Lst"].writesAsked.size(), 200u);
  EXPECT_EQ(files["ACTIVITY.LOG"].writesAsked.size(), 200u);
  // The source, the target list and the new activity log: one each.
  EXPECT_EQ(directoryOpens_, 3);
}

TEST_F(RequestPattern, AnErrorRecordIsOneWrite) {
  auto files = traced();
  EXPECT_EQ(files["SKELDARN.ERR"].writesAsked, std::vector<long>({24}));
  EXPECT_TRUE(files["<stdout>"].writesAsked.empty());
}

// The file a call's first argument names (strace -y writes it after the
// descriptor), or the one its result names; empty when there is none.
std::string pathOfArgument(const std::string& line) {
  std::size_t open = line.find('<'), close = line.find('>', open);
  if (open == std::string::npos || open > line.find(',') || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

std::string pathOfResult(const std::string& line) {
  std::size_t at = line.rfind("= ");
  std::size_t open = line.find('<', at), close = line.rfind('>');
  if (at == std::string::npos || open == std::string::npos || close < open) return {};
  return line.substr(open + 1, close - open - 1);
}

// What a traced run did to stable storage: where in the log each file was
// last written and created, and every flush of a file and sync of a
// directory, by path.
struct Durability {
  std::map<std::string, std::size_t> lastWrite, created;
  std::map<std::string, std::vector<std::size_t>> flushes, dirSyncs;
  std::size_t exit = 0;
};

Durability durabilityOf(const std::string& log, const std::string& under) {
  Durability seen;
  std::istringstream lines(log);
  std::size_t index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    std::string call = line.substr(0, line.find('('));
    if (call == "exit_group") seen.exit = index;
    if (call == "openat" && line.find("O_CREAT") != std::string::npos && line.find("O_EXCL") != std::string::npos) {
      std::string path = pathOfResult(line);
      if (path.starts_with(under)) seen.created[path] = index;
      continue;
    }
    std::string path = pathOfArgument(line);
    if (!(path + "/").starts_with(under)) continue;
    if (call == "write" || call == "pwrite64") seen.lastWrite[path] = index;
    if (call == "fdatasync") seen.flushes[path].push_back(index);
    if (call == "fsync") seen.dirSyncs[path].push_back(index);
  }
  return seen;
}

bool anyBetween(const std::vector<std::size_t>& at, std::size_t after, std::size_t before) {
  return std::any_of(at.begin(), at.end(), [&](std::size_t i) { return i > after && i < before; });
}

// Every file a run writes is flushed after its last write, and the
// directory of every file it creates is synced after the creation, before
// the run exits: after additions, after a recorded error, after the fatal
// report.
TEST_F(RequestPattern, EveryFileWrittenIsFlushedAndEveryNewFilesDirectorySyncedBeforeTheExit) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> dirs;
    std::set<std::string> written, created;
    bool fewDescriptors = false;  // none to spare beside the files themselves
  };
  const std::string config = "SOURCE.TXT,TARGET.LST,ACTIVITY.LOG";
  const Case cases[] = {
      {"two additions, one file there and one new",
       {{"SKELDARN.CFG", config}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\nabc\r\n"}, {"TARGET.LST", "t\r\n"}},
       {},
       {"TARGET.LST", "ACTIVITY.LOG"},
       {"ACTIVITY.LOG"}},
      {"new files in a directory below",
       {{"SKELDARN.CFG", "SOURCE.TXT,sub/target.lst,sub/activity.log"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc\r\n"}},
       {"sub"},
       {"sub/TARGET.LST", "sub/ACTIVITY.LOG"},
       {"sub/TARGET.LST", "sub/ACTIVITY.LOG"}},
      {"a recorded error", {}, {}, {"SKELDARN.ERR"}, {"SKELDARN.ERR"}},
      {"the fatal report after a target record",
       {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST,LOGS"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}},
       {"LOGS", "SKELDARN.ERR"},
       {"TARGET.LST"},
       {"TARGET.LST"}},
      {"no descriptor to spare: each file flushed as it closes",
       {{"SKELDARN.CFG", config},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc\r\nabc\r\n"},
        {"TARGET.LST", ""},
        {"ACTIVITY.LOG", ""}},
       {},
       {"TARGET.LST", "ACTIVITY.LOG"},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& [name, bytes] : c.files) writeFile(dir_ / name, bytes);
    for (const auto& name : c.dirs) fs::create_directories(dir_ / name);
    const std::string under = fs::canonical(dir_).string() + "/";
    fs::path log = dir_.string() + ".strace";
    BinaryRun how;
    how.wrapper = {"strace", "-qq", "-y", "-s", "0", "-e", "trace=openat,write,pwrite64,fdatasync,fsync,exit_group",
                   "-o", log.string()};
    if (c.fewDescriptors) {
      // Room for the match list and one file beside what the run inherits.
      int lowest = open("/dev/null", O_RDONLY);
      close(lowest);
      std::string limit = std::to_string(lowest + 2);
      how.wrapper.insert(how.wrapper.end(), {"prlimit", "--nofile=" + limit + ":" + limit});
    }
    BinaryOutcome outcome = runBinary(dir_, how);
    EXPECT_EQ(outcome.status, 0);
    const std::string text = readFile(log);
    fs::remove(log);
    const Durability seen = durabilityOf(text, under);
    ASSERT_GT(seen.exit, 0u) << text;

    std::set<std::string> written, created;
    for (const auto& [path, last] : seen.lastWrite) {
      written.insert(path.substr(under.size()));
      auto flushes = seen.flushes.find(path);
      EXPECT_TRUE(flushes != seen.flushes.end() && anyBetween(flushes->second, last, seen.exit))
          << path << " is not flushed after its last write\n" << text;
    }
    for (const auto& [path, at] : seen.created) {
      created.insert(path.substr(under.size()));
      std::string dir = fs::path(path).parent_path().string();
      auto syncs = seen.dirSyncs.find(dir);
      EXPECT_TRUE(syncs != seen.dirSyncs.end() && anyBetween(syncs->second, at, seen.exit))
          << dir << " is not synced after " << path << " was created\n" << text;
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(created, c.created);
  }
}

}  // namespace
}  // namespace skeldarn
