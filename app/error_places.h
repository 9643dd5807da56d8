#pragma once
// Where a failure happened: one fixed number for every call of the program
// that can fail, in the order the run makes them. The fatal report shows it
// after " at pgm-ctr:". One place is --check's alone: a run finds the equal
// lines of the match list in one scan, marked as reading a line, while
// --check, which looks at every line, tests the end before each.

#include <cstdint>

namespace skeldarn::place {

enum : std::int32_t {
  // configuration
  kOpenConfig = 1,
  kReadSourcePath = 2,
  kReadTargetListPath = 3,
  kReadActivityLogPath = 4,
  kCloseConfig = 5,
  // identity
  kOpenSource = 6,
  kReadSourceFirstField = 7,
  kReadIdentity = 8,
  kCloseSource = 9,
  // scan
  kOpenMatchList = 10,
  kTestMatchListEnd = 11,  // --check only
  kReadMatchLine = 12,
  // addition
  kOpenTargetList = 13,
  kPrintIdentity = 14,
  kEndTargetRecord = 15,
  kCloseTargetList = 16,
  kOpenActivityLog = 17,
  kJoinAddedText = 18,
  kTakeDateText = 19,
  kJoinDateText = 20,
  kJoinAtText = 21,
  kTakeTimeText = 22,
  kJoinTimeText = 23,
  kPrintActivityLine = 24,
  kEndActivityRecord = 25,
  kCloseActivityLog = 26,
  // error log
  kOpenErrorLog = 27,
  kPrintErrorWord = 28,
  kPrintErrorNumber = 29,
  kPrintOnLineText = 30,
  kPrintErrorLine = 31,
  kEndErrorRecord = 32,
  kCloseErrorLog = 33,
  // end of the run
  kFlushWrittenFiles = 34,
};

}  // namespace skeldarn::place
