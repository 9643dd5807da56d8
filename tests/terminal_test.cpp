// The screen as a user sees it: the program run in a real terminal (tmux).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string capture(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

bool haveTmux() { return system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(Terminal, TheScreenIsClearedAndTheFatalReportStandsOnTheSecondLine) {
  if (!haveTmux()) GTEST_FAIL() << "cannot run: tmux is not installed";
  char pattern[] = "/tmp/skeldarn-tty-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  fs::create_directory(dir / "SKELDARN.ERR");  // the handler cannot open it
  std::string socket = "skeldarn-test-" + std::to_string(getpid());
  std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  std::string inner = "seq 100 130; cd " + dir.string() + " && " SKELDARN_BINARY "; " + tmux +
                      "wait-for -S ran; sleep 60";
  ASSERT_EQ(system((tmux + "new-session -d -x 80 -y 24 \"" + inner + "\"").c_str()), 0);
  int waited = system(("timeout 30 " + tmux + "wait-for ran").c_str());
  std::string screen = capture(tmux + "capture-pane -p");
  system((tmux + "kill-server >/dev/null 2>&1").c_str());
  fs::remove_all(dir);
  ASSERT_EQ(waited, 0) << "the program did not finish";

  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 2u) << screen;
  EXPECT_EQ(lines[0], "") << screen;
  EXPECT_EQ(lines[1], "Error 75 at pgm-ctr: 27") << screen;
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1 << "\n" << screen;
}

}  // namespace
