#pragma once
// How a run ended, and the exit status that tells a scheduler so. The status
// says it only when asked (--exit-status): callers of old rely on 0 always.

namespace skeldarn {

enum class RunOutcome {
  Clean,          // nothing recorded
  ErrorRecorded,  // one record appended to SKELDARN.ERR
  FatalReport,    // not even SKELDARN.ERR could take it
};

constexpr int exitStatusOf(RunOutcome outcome, bool onRequest) {
  if (!onRequest) return 0;
  switch (outcome) {
    case RunOutcome::Clean: return 0;
    case RunOutcome::ErrorRecorded: return 1;
    case RunOutcome::FatalReport: return 2;
  }
  return 2;
}

}  // namespace skeldarn
