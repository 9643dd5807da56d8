#include "app/command_line.h"

#include <string_view>

#include "platform/name_rules.h"

namespace skeldarn {

namespace {

// The dashes that look like a hyphen, in UTF-8: U+2010 to U+2015 (hyphen,
// non-breaking hyphen, figure dash, en dash, em dash, horizontal bar),
// U+2212 (minus sign), U+FE58 (small em dash), U+FE63 (small hyphen-minus)
// and U+FF0D (fullwidth hyphen-minus).
constexpr std::string_view kLookAlikeDashes[] = {
    "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93", "\xE2\x80\x94",
    "\xE2\x80\x95", "\xE2\x88\x92", "\xEF\xB9\x98", "\xEF\xB9\xA3", "\xEF\xBC\x8D",
};

bool startsWithOneLookAlike(std::string_view word) {
  for (std::string_view dash : kLookAlikeDashes) {
    if (word.starts_with(dash)) return true;
  }
  return false;
}

// Whether the dashes the word starts with, hyphens and look-alikes mixed,
// hold a look-alike.
bool startsWithLookAlikeDash(std::string_view word) {
  while (!word.empty()) {
    if (startsWithOneLookAlike(word)) return true;
    if (word.front() != '-') return false;
    word.remove_prefix(1);
  }
  return false;
}

// How Windows users ask a command for help, whatever the case: /? and
// /help. Elsewhere such a word is a parameter like any other.
bool asksForHelpTheWindowsWay(std::string_view word) {
#ifdef _WIN32
  return word == "/?" || equalIgnoringCase(word, "/help");
#else
  (void)word;
  return false;
#endif
}

}  // namespace

CommandLine commandLineOf(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string_view word = argv[i];
    if (word == "--") break;
    if (startsWithLookAlikeDash(word)) {
      line.command = Command::Refused;
      line.refused = word;
      line.lookAlikeDash = true;
      return line;
    }
    if (asksForHelpTheWindowsWay(word)) {
      if (line.command == Command::Run) line.command = Command::Help;
      continue;
    }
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
