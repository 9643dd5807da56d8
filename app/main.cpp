#include <cstdio>
#include <string_view>

#include "app/check_run.h"
#include "app/command_line.h"
#include "app/error_trap.h"
#include "app/main_run.h"
#include "app/usage_text.h"
#include "fileio/memory_reserve.h"
#include "platform/system_os.h"

namespace {

// 0 once the text has reached standard output whole, 1 when it could not.
int printOut(std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  switch (skeldarn::commandOf(argc, argv)) {
    case skeldarn::Command::Help: return printOut(skeldarn::helpText());
    case skeldarn::Command::Version: return printOut(skeldarn::versionText());
    case skeldarn::Command::Check: {
      skeldarn::SystemOs os;
      skeldarn::CheckOutcome outcome = skeldarn::checkRun(os);
      if (printOut(outcome.report) != 0) return skeldarn::check::kCheckNotMade;
      return outcome.status;
    }
    case skeldarn::Command::Run: break;
  }
  skeldarn::SystemOs os;
  skeldarn::RunState run(os);
  // The memory to raise and record a failure with comes first: a run that
  // cannot have it writes nothing and gives the fatal report.
  if (!skeldarn::holdFailureReserve()) {
    skeldarn::takeRaisedError(run, skeldarn::RunFailure(skeldarn::err::kOutOfMemory, 0));
  }
  skeldarn::runProgram(run);
}
