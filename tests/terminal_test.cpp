// The screen as a user sees it: the program run in a real terminal (tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "binary_run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using skeldarn::testing::haveTool;
using skeldarn::testing::ScratchFolder;

std::string capture(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

// The screen's lines (trailing blanks cut) after the program ran in `dir`
// with `arguments`, in an 80x24 terminal that showed the numbers 100 to
// 130 before; empty when it did not finish.
std::vector<std::string> screenAfter(const fs::path& dir, const std::string& arguments) {
  std::string socket = "skeldarn-test-" + std::to_string(getpid());
  std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  std::string inner = "seq 100 130; cd " + dir.string() + " && " SKELDARN_BINARY " " + arguments + "; " + tmux +
                      "wait-for -S ran; sleep 60";
  if (system((tmux + "new-session -d -x 80 -y 24 \"" + inner + "\"").c_str()) != 0) return {};
  int waited = system(("timeout 30 " + tmux + "wait-for ran").c_str());
  std::string screen = capture(tmux + "capture-pane -p");
  system((tmux + "kill-server >/dev/null 2>&1").c_str());
  std::vector<std::string> lines;
  if (waited != 0) return lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

TEST(Terminal, TheScreenIsClearedAndTheFatalReportStandsOnTheSecondLine) {
  ASSERT_TRUE(haveTool("tmux"));
  ScratchFolder folder;
  const fs::path& dir = folder.path();
  fs::create_directory(dir / "SKELDARN.ERR");  // the handler cannot open it
  std::vector<std::string> lines = screenAfter(dir, "");
  ASSERT_GE(lines.size(), 2u) << "the program did not finish";
  EXPECT_EQ(lines[0], "") << joined(lines);
  EXPECT_EQ(lines[1], "Error 75 at pgm-ctr: 27") << joined(lines);
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1 << "\n" << joined(lines);
}

TEST(Terminal, ARefusedOptionLeavesTheScreenAsItWas) {
  ASSERT_TRUE(haveTool("tmux"));
  ScratchFolder folder;
  const fs::path& dir = folder.path();
  std::vector<std::string> lines = screenAfter(dir, "--chek");
  bool touched = fs::exists(dir / "SKELDARN.ERR");
  auto refusal = std::find(lines.begin(), lines.end(), "skeldarn: unrecognized option '--chek'");
  ASSERT_NE(refusal, lines.end()) << "the program did not finish, or said something else\n" << joined(lines);
  // What the terminal showed stays, right above the refusal.
  ASSERT_GE(refusal - lines.begin(), 20) << joined(lines);
  EXPECT_EQ(*(refusal - 1), "130") << joined(lines);
  EXPECT_EQ(*(refusal - 20), "111") << joined(lines);
  ASSERT_NE(refusal + 1, lines.end());
  EXPECT_EQ(*(refusal + 1), "Try 'skeldarn --help' for more information.") << joined(lines);
  EXPECT_FALSE(touched);
}

}  // namespace
