#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_run.h"
#include "app/command_line.h"
#include "app/main_run.h"
#include "app/shown_value.h"
#include "app/usage_text.h"
#include "app/utf8_words.h"
#include "platform/system_os.h"

namespace {

// The status of a command line that is refused, and of a report that could
// not be written: the program did not do what it was asked.
constexpr int kTrouble = 2;

// A message on standard error, in one piece.
void say(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

// True once the text has reached standard output whole; otherwise says why
// on standard error. A report nobody can read (a full disk, a closed pipe, a
// closed standard output) is a failure, never a silent success.
bool printOut(const skeldarn::SystemOs& os, std::string_view text) {
  int failure = 0;
  if (os.standardOutputWasClosed()) {
    failure = EBADF;
  } else {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failure = errno ? errno : EIO;
    errno = 0;
    if (std::fflush(stdout) != 0 && failure == 0) failure = errno ? errno : EIO;
  }
  if (failure == 0) return true;
  say(std::string("skeldarn: write error: ") + std::strerror(failure) + "\n");
  return false;
}

int runCommandLine(int argc, const char* const* argv) {
  // First of all: it makes a closed pipe a write error, not a signal.
  skeldarn::SystemOs os;
  skeldarn::CommandLine line = skeldarn::commandLineOf(argc, argv);
  switch (line.command) {
    case skeldarn::Command::Refused:
      say("skeldarn: unrecognized option '" + skeldarn::shownInLine(line.refused) + "'" +
          (line.lookAlikeDash ? " (options begin with two ASCII hyphens)" : "") +
          "\nTry 'skeldarn --help' for more information.\n");
      return kTrouble;
    case skeldarn::Command::Help: return printOut(os, skeldarn::helpText()) ? 0 : kTrouble;
    case skeldarn::Command::Version: return printOut(os, skeldarn::versionText()) ? 0 : kTrouble;
    case skeldarn::Command::Check: {
      skeldarn::CheckOutcome outcome = skeldarn::checkRun(os);
      if (!printOut(os, outcome.report)) return skeldarn::check::kCheckNotMade;
      return outcome.status;
    }
    case skeldarn::Command::Run: break;
  }
  skeldarn::RunState run(os);
  run.exitStatusOnRequest = line.exitStatus;
  run.sayOnStandardError = say;
  skeldarn::runProgram(run);
}

}  // namespace

#ifdef _WIN32
// The words as Windows has them, in UTF-16, so the command line's rules
// read every character of them.
int wmain(int argc, wchar_t** argv) {
  skeldarn::showUtf8AsCharacters(skeldarn::Win32Os::consoleShowsUtf8());
  const std::vector<std::string> words = skeldarn::utf8Words(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  pointers.push_back(nullptr);
  return runCommandLine(static_cast<int>(words.size()), pointers.data());
}
#else
int main(int argc, char** argv) { return runCommandLine(argc, argv); }
#endif
