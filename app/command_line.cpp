#include "app/command_line.h"

#include <string_view>

namespace skeldarn {

Command commandOf(int argc, const char* const* argv) {
  if (argc < 2 || !argv[1]) return Command::Run;
  std::string_view first = argv[1];
  if (first == "--help") return Command::Help;
  if (first == "--version") return Command::Version;
  if (first == "--check") return Command::Check;
  return Command::Run;
}

}  // namespace skeldarn
