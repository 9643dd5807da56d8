// The requests that reach the kernel, seen from outside with strace.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "binary_run.h"
#include "fileio/channel_table.h"
#include "scratch_folder.h"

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
    ASSERT_TRUE(haveTool("strace"));
  }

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

  ScratchFolder folder_;
  const fs::path& dir_ = folder_.path();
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
// directory of every file it creates or writes is synced after that, before
// the run exits: after additions, after a recorded error, after the fatal
// report.
TEST_F(RequestPattern, EveryFileWrittenIsFlushedAndItsDirectorySyncedBeforeTheExit) {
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
      // Made by someone else: the run's appends change their size, which
      // the folder's sync keeps on file systems that log metadata apart.
      {"files there before, in a directory below",
       {{"SKELDARN.CFG", "SOURCE.TXT,sub/TARGET.LST,sub/ACTIVITY.LOG"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc\r\n"},
        {"sub/TARGET.LST", "t\r\n"},
        {"sub/ACTIVITY.LOG", ""}},
       {},
       {"sub/TARGET.LST", "sub/ACTIVITY.LOG"},
       {}},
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
    folder_.reset(c.files);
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
      auto syncs = seen.dirSyncs.find(fs::path(path).parent_path().string());
      EXPECT_TRUE(syncs != seen.dirSyncs.end() && anyBetween(syncs->second, last, seen.exit))
          << "the directory of " << path << " is not synced after its last write\n" << text;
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

// A list larger than one read: its end under the lock first, then the
// reads in order, each as large as the buffer.
TEST_F(RequestPattern, ALargeListIsReadInBufferSizedPieces) {
  std::string list;
  while (list.size() < 2 * kDiskReadSize + 1000) list += "member-" + std::to_string(list.size()) + "\r\n";
  writeFile(dir_ / "SKELDARN.CFG", "SOURCE.TXT,TARGET.LST,ACTIVITY.LOG");
  writeFile(dir_ / "SOURCE.TXT", "x,abc");
  writeFile(dir_ / "SKELDARN.DAT", list);
  auto files = traced();
  const auto size = static_cast<long>(list.size());
  const auto read = static_cast<long>(kDiskReadSize);
  EXPECT_EQ(files["SKELDARN.DAT"].readsAsked, std::vector<long>({256, read, read, size - 2 * read}));
  EXPECT_EQ(files["SKELDARN.DAT"].readsGiven, std::vector<long>({256, read, read, size - 2 * read}));
}

// Every request of a run, in order, as strace shows it: what is made of
// memory (the heap's growth, which follows how the objects of each program
// are laid out) and what differs from one process to the next (addresses,
// the thread id, the program's path) left out.
std::vector<std::string> requestList(const std::string& log) {
  std::vector<std::string> requests;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("execve(") || line.starts_with("brk(") || line.starts_with("+++")) continue;
    if (line.starts_with("set_tid_address(")) line.erase(line.find(')') + 1);
    // A file system's free space changes from one run to the next.
    if (line.starts_with("fstatfs(") && line.find(", f_bsize=") != std::string::npos) {
      line.erase(line.find(", f_bsize="), line.rfind('}') - line.find(", f_bsize="));
    }
    std::string request;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line.compare(i, 2, "0x") == 0) {
        request += "0x";
        for (i += 2; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        }
        --i;
      } else if (line[i] != ' ' || i + 1 >= line.size() || line[i + 1] != ' ') {
        request += line[i];  // strace pads the result to a column
      }
    }
    requests.push_back(request);
  }
  return requests;
}

// Where two request lists part: the program's request and the floor's,
// with the one before; empty when they are the same.
std::string firstDifference(const std::vector<std::string>& program, const std::vector<std::string>& floor) {
  std::size_t at = 0;
  while (at < program.size() && at < floor.size() && program[at] == floor[at]) ++at;
  if (at == program.size() && at == floor.size()) return "";
  auto shownAt = [&](const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::string("(no more requests)");
  };
  return "after " + (at > 0 ? program[at - 1] : std::string("the start")) + "\n  the program: " +
         shownAt(program, at) + "\n  the floor:   " + shownAt(floor, at);
}

std::string fromExample(const char* name) {
  return readFile(fs::path(__FILE__).parent_path().parent_path() / "example" / name);
}

// The request floor of the benchmark makes the program's requests, no more
// and no fewer: in a lived-in folder, on the example, for many additions,
// and for equal lines on both sides of a read's edge.
TEST_F(RequestPattern, TheRequestFloorMakesTheProgramsRequests) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers make requests of their own, which follow each program's memory";
#endif
  struct FloorCase {
    const char* name;
    std::map<std::string, std::string> files;
  };
  const std::string config = "SOURCE.TXT,TARGET.LST,ACTIVITY.LOG\r\n";
  std::string lived;
  for (int i = 0; i < 5000; ++i) lived += "member-" + std::to_string(100000 + i) + "-of-the-list\r\n";
  std::string records;
  for (int i = 0; i < 2000; ++i) records += "member-100042-of-the-list\r\n";
  // "abc" ends the first read with its carriage return, so its addition
  // waits for the second read; more equal lines follow in that one.
  std::string additions;
  for (int i = 0; i < 500; ++i) additions += "abc\r\n";
  std::string edge;
  while (edge.size() < kDiskReadSize - 206) edge += std::string(100, 'z') + "\r\n";
  edge += std::string(kDiskReadSize - 8 - edge.size(), 'z') + "\r\n";
  edge += "\r\nabc\r\nabc\r\n" + std::string(1000, 'y') + "\r\nabc\r\nabc";
  const FloorCase cases[] = {
      {"the example", {{"SKELDARN.CFG", fromExample("SKELDARN.CFG")}, {"source.txt", fromExample("source.txt")},
                       {"SKELDARN.DAT", fromExample("SKELDARN.DAT")}}},
      {"a lived-in folder", {{"SKELDARN.CFG", config}, {"SOURCE.TXT", "x,member-100042-of-the-list\r\n"},
                             {"SKELDARN.DAT", lived}, {"TARGET.LST", records}, {"ACTIVITY.LOG", records}}},
      {"many additions", {{"SKELDARN.CFG", config}, {"SOURCE.TXT", "x,abc\r\n"}, {"SKELDARN.DAT", additions}}},
      {"equal lines at a read's edge",
       {{"SKELDARN.CFG", config}, {"SOURCE.TXT", "x,abc\r\n"}, {"SKELDARN.DAT", edge}}},
  };
  for (const FloorCase& c : cases) {
    std::vector<std::string> lists[2];
    for (int side = 0; side < 2; ++side) {
      folder_.reset(c.files);
      fs::path log = dir_.string() + ".strace";
      BinaryRun how;
      how.wrapper = {"strace", "-qq", "-s", "0", "-o", log.string()};
      if (side == 1) how.program = SKELDARN_REQUEST_FLOOR;
      BinaryOutcome outcome = runBinary(dir_, how);
      EXPECT_EQ(outcome.status, 0) << c.name << (side == 1 ? ", the floor: " : ", the program: ") << outcome.err;
      lists[side] = requestList(readFile(log));
      fs::remove(log);
    }
    EXPECT_EQ(firstDifference(lists[0], lists[1]), "") << c.name;
  }
}

}  // namespace
}  // namespace skeldarn
