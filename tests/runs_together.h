#pragma once
// The folder that runs started at once begin from, as the tests of each
// build start them: every run adds the identity to both lists a few times,
// so a record lost or mixed shows in the folder they leave.

#include "activity_record.h"
#include "folder_snapshot.h"
#include "run_texts.h"

namespace skeldarn::testing {

inline constexpr int kMatchesEachRun = 5;
inline const Files kTogetherStart = {{"SKELDARN.CFG", kStandardConfig},
                                     {"SOURCE.TXT", "x,abc"},
                                     {"SKELDARN.DAT", times("abc\r\nother\r\n", kMatchesEachRun)}};

// The folder `runs` runs leave, dates and times aside.
inline Files togetherEnd(int runs) {
  return overlaid(kTogetherStart, {{"TARGET.LST", times("abc\r\n", runs * kMatchesEachRun)},
                                   {"ACTIVITY.LOG", times(undatedRecord("abc"), runs * kMatchesEachRun)}});
}

}  // namespace skeldarn::testing
