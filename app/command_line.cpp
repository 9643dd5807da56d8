#include "app/command_line.h"

namespace skeldarn {

CommandLine commandLineOf(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string_view word = argv[i];
    if (word.size() < 2 || word[0] != '-') continue;
    Command named = Command::Run;
    if (word == "--help") {
      named = Command::Help;
    } else if (word == "--version") {
      named = Command::Version;
    } else if (word == "--check") {
      named = Command::Check;
    } else if (word == "--exit-status") {
      line.exitStatus = true;
      continue;
    } else {
      line.command = Command::Refused;
      line.refused = word;
      return line;
    }
    if (line.command == Command::Run) line.command = named;  // the first one named
  }
  return line;
}

}  // namespace skeldarn
