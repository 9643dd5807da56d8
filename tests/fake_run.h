#pragma once
// A whole run of the program, in-process, against the in-memory system.

#include "app/main_run.h"
#include "platform/fake_os.h"

namespace skeldarn::testing {

struct FakeRunResult {
  int exitStatus = -1;
  std::size_t channelsLeft = 0;  // channels still in the table at the exit
};

inline FakeRunResult runOnFake(FakeOs& os, bool exitStatusOnRequest = false) {
  RunState run(os);
  run.exitStatusOnRequest = exitStatusOnRequest;
  FakeRunResult result;
  try {
    runProgram(run);
  } catch (const FakeOs::Exited& exited) {
    result.exitStatus = exited.status;
  }
  result.channelsLeft = run.channels.size();
  return result;
}

}  // namespace skeldarn::testing
