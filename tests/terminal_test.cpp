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

// What the shell writes once the program has ended, as its prompt would
// stand: where the program left the cursor.
constexpr const char* kPrompt = "$";

// The screen's lines (trailing blanks cut) after the program ran in `dir`
// with `arguments`, in an 80x24 terminal that showed the numbers 100 to
// 130 before, and the prompt after it; empty when it did not finish.
std::vector<std::string> screenAfter(const fs::path& dir, const std::string& arguments) {
  // A server of its own each time: the last one may still be going away.
  static int calls = 0;
  std::string socket = "skeldarn-test-" + std::to_string(getpid()) + "-" + std::to_string(++calls);
  std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  std::string inner = "seq 100 130; cd " + dir.string() + " && " SKELDARN_BINARY " " + arguments + "; printf " +
                      kPrompt + "; " + tmux + "wait-for -S ran; sleep 60";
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

// The screen a run leaves: cleared, then what it says, from the top; the
// prompt after it on a line of its own.
TEST(Terminal, TheScreenIsClearedAndWhatARunSaysStandsAtTheTop) {
  ASSERT_TRUE(haveTool("tmux"));
  struct Case {
    const char* name;
    bool errorLogIsAFolder;  // the handler cannot open it
    const char* arguments;
    std::vector<std::string> top;  // the screen's first lines; all after them blank
  };
  const Case cases[] = {
      {"the fatal report on the second line", true, "", {"", "Error 75 at pgm-ctr: 27", kPrompt}},
      {"the fatal report, asked for the exit status", true, "--exit-status", {"", "Error 75 at pgm-ctr: 27", kPrompt}},
      {"a recorded error, not said", false, "", {kPrompt}},
      {"a recorded error said on standard error", false, "--exit-status",
       // One line, wrapped at the terminal's 80 columns.
       {"skeldarn: recorded in SKELDARN.ERR: Error  53  on line  0 : file not found: SKEL", "DARN.CFG", kPrompt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path& dir = folder.path();
    if (c.errorLogIsAFolder) fs::create_directory(dir / "SKELDARN.ERR");
    std::vector<std::string> lines = screenAfter(dir, c.arguments);
    ASSERT_GE(lines.size(), c.top.size()) << "the program did not finish";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], i < c.top.size() ? c.top[i] : "") << "line " << i + 1 << "\n" << joined(lines);
    }
  }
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
  ASSERT_NE(refusal + 2, lines.end());
  EXPECT_EQ(*(refusal + 2), kPrompt) << joined(lines);
  EXPECT_FALSE(touched);
}

}  // namespace
