#pragma once
// What the command line asks for. Words that do not start with "-" (and "-"
// alone) are ignored, so callers that pass a parameter keep working; a word
// that starts with "-" and is no option of the program is refused before
// anything is touched, so a typo never becomes a real run. So is a word
// that starts with a dash that only looks like a hyphen (an en or em dash,
// a minus sign), as copying an option out of a document gives: ignored, it
// would make a real run of a mistyped --check. "--" alone ends the
// options: the words after it are ignored, whatever they hold. On Windows
// "/?" and "/help" ask for the help, as --help does.

#include <string_view>

namespace skeldarn {

enum class Command { Run, Help, Version, Check, Refused };

struct CommandLine {
  // The first of --help (or on Windows /? or /help), --version and --check
  // decides; without one, a run.
  Command command = Command::Run;
  // --exit-status: the run's exit status tells how it ended.
  bool exitStatus = false;
  // The first word refused, for Command::Refused.
  std::string_view refused;
  // It was refused for a dash that only looks like a hyphen.
  bool lookAlikeDash = false;
};

CommandLine commandLineOf(int argc, const char* const* argv);

}  // namespace skeldarn
