// The requests that reach the kernel, seen from outside with strace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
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
    how.wrapper = {"strace", "-qq", "-s", "0", "-e", "trace=open,openat,read,write,pread64,pwrite64,close,getdents64", "-o", log.string()};
    BinaryOutcome outcome = runBinary(dir_, how);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    std::string text = readFile(log);
    fs::remove(log);
    listings_ = 0;
    for (std::size_t at = 0; (at = text.find("getdents64(", at)) != std::string::npos; ++at) ++listings_;
    directoryOpens_ = 0;
    for (std::size_t at = 0; (at = text.find("O_DIRECTORY", at)) != std::string::npos; ++at) ++directoryOpens_;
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

}  // namespace
}  // namespace skeldarn
