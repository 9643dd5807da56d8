#pragma once
// A whole run of the program, in-process, against the in-memory system or
// any system whose exit throws Exited.

#include <string>
#include <string_view>

#include "app/main_run.h"
#include "platform/fake_os.h"

namespace skeldarn::testing {

// The configuration naming SRC.TXT, TARGET.LST and ACTIVITY.LOG, a source
// whose identity is "abc", and the match list given.
inline void addStandardFiles(FakeOs& os, std::string_view matchList) {
  os.addFile("SKELDARN.CFG", "SRC.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n");
  os.addFile("SRC.TXT", "first,abc\r\n");
  os.addFile("SKELDARN.DAT", matchList);
}

struct FakeRunResult {
  int exitStatus = -1;
  std::size_t channelsLeft = 0;  // channels still in the table at the exit
  std::string standardError;     // what the run said there
};

inline FakeRunResult runInProcess(OsInterface& os, bool exitStatusOnRequest = false) {
  RunState run(os);
  run.exitStatusOnRequest = exitStatusOnRequest;
  FakeRunResult result;
  run.sayOnStandardError = [&](std::string_view text) { result.standardError += text; };
  try {
    runProgram(run);
  } catch (const Exited& exited) {
    result.exitStatus = exited.status;
  }
  result.channelsLeft = run.channels.size();
  return result;
}

}  // namespace skeldarn::testing
