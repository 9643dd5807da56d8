#pragma once
// What --check finds in a folder, before a word of its report is written:
// what the run's own reading sequence met, what a run's opens of each file
// would meet, what the bytes of the files hide, and who runs where. Found
// once, by gatherCheckFacts; the report only words them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/addition.h"
#include "app/input_sequence.h"
#include "app/run_state.h"
#include "fileio/channel_table.h"
#include "fileio/error_numbers.h"
#include "fileio/string_value.h"
#include "platform/os_interface.h"

namespace skeldarn {

// The line ends and the Ctrl-Z of a file, as its bytes have them: what the
// readers drop or stop at is exactly what a person cannot see.
struct ByteSurvey {
  std::size_t bareLineFeeds = 0;  // in a file read by fields, those outside quotes
  std::optional<std::uint64_t> ctrlZAt;
  std::size_t textAfterCtrlZ = 0;  // bytes other than Ctrl-Z and line ends
  bool byteOrderMark = false;      // the file begins with UTF-8's EF BB BF
  bool cut = false;                // more follows the bytes a run reads
};

// How far the check reads a file a run would not open (its start tells
// its traps), and SKELDARN.ERR, which a run only appends to.
inline constexpr std::uint64_t kUnopenedSurvey = 64 * 1024;
inline constexpr std::uint64_t kErrorLogSurvey = 1 << 20;

// The lines of SKELDARN.ERR, and those of them that are records, each
// "Error", a number text, "on line", a number text and a line end, as a
// run writes them; its data ends at a Ctrl-Z, as a reader's does.
struct ErrorLogCount {
  std::size_t records = 0;
  std::size_t otherLines = 0;
  std::string last;  // the last record, without its line end
  bool cut = false;  // read no further than kErrorLogSurvey bytes
};

// The first failure a run would meet.
struct FailureFacts {
  enum class Kind : std::uint8_t {
    Input,            // in a step of the reading sequence
    IdentityTooLong,  // at the first addition, before either file is opened
    AdditionOpen,     // opening an addition's file for the first addition
  };
  Kind kind = Kind::Input;
  std::int16_t number = 0;
  std::size_t additionFile = 0;  // AdditionOpen: its index in kAdditionFiles
};

// A file the reading sequence reads.
struct InputFacts {
  // What an open of it for reading meets; none for a file named by a value
  // the sequence did not read.
  std::optional<OpenForecast> forecast;
  // None for a file not looked into: a device, one that cannot be opened,
  // one named by a value the run does not open it by.
  std::optional<ByteSurvey> survey;
};

struct ErrorLogFacts {
  OpenForecast forecast;  // of a run's append to SKELDARN.ERR
  bool lookedInto = false;
  std::int16_t readError = 0;  // what reading it, when looked into, met
  ErrorLogCount count;
};

struct CheckFacts {
  std::size_t stepsDone = 0;                  // the sequence's steps made, in order
  StringValue values[std::size(kInputSteps)];  // by step: what a field step read
  std::size_t lines = 0;                       // of the match list, read whole
  std::size_t matches = 0;                     // of them, equal to the identity
  // Lines equal to the identity once blanks at either end are dropped and
  // a to z folded, yet not equal; the first of them and its number.
  std::size_t nearMisses = 0;
  std::size_t firstNearMissLine = 0;
  std::string firstNearMiss;
  std::optional<FailureFacts> failure;
  // The step the reading sequence fails in, by its index in kInputSteps;
  // kept when an addition's failure comes first.
  std::optional<std::size_t> failedStepIndex;
  std::size_t additionsFirst = 0;  // made before the failure
  InputFacts inputs[std::size(kInputFiles)];  // by InputFile
  // What an append meets, by kAdditionFiles: known once the sequence has
  // read every path.
  std::optional<OpenForecast> additions[std::size(kAdditionFiles)];
  ErrorLogFacts errorLog;
  RunUser user;
  std::string folder;  // the working directory; empty when it cannot be found
  bool systemFolder = false;

  bool made(const InputStep& step) const { return static_cast<std::size_t>(&step - kInputSteps) < stepsDone; }
  bool read(StringValue RunState::*value) const { return made(stepFilling(value)); }
  bool scanned() const;
  // A value the sequence reads, as it read it.
  const StringValue& value(StringValue RunState::*value) const {
    return values[static_cast<std::size_t>(&stepFilling(value) - kInputSteps)];
  }
  const InputStep* failedStep() const { return failedStepIndex ? &kInputSteps[*failedStepIndex] : nullptr; }
  // A failure of the check's own making, not of the folder: nothing is
  // gathered after it.
  bool internalFailure() const { return failure && failure->number >= err::kInternalFailure; }
};

CheckFacts gatherCheckFacts(OsInterface& os);

}  // namespace skeldarn
