#include "app/check_run.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/addition.h"
#include "app/channel_plan.h"
#include "app/error_meaning.h"
#include "app/input_sequence.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"
#include "platform/name_rules.h"

namespace skeldarn {

namespace {

// The report as it is built. Not a string stream: that would bring the
// whole of the C++ streams and locales into the program and slow every
// run's start.
struct ReportText {
  std::string text;
  ReportText& operator<<(std::string_view part) {
    text += part;
    return *this;
  }
  ReportText& operator<<(char c) {
    text += c;
    return *this;
  }
  template <class Number, class = std::enable_if_t<std::is_integral_v<Number>>>
  ReportText& operator<<(Number number) {
    text += std::to_string(number);
    return *this;
  }
};

// A value as the report shows it: quoted, with the bytes that would not
// show escaped.
std::string quoted(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte == text::kReturn) {
      out += "\\r";
    } else if (byte == text::kLineFeed) {
      out += "\\n";
    } else if (byte == text::kTab) {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
std::string quoted(const StringValue& value) { return quoted(value.view()); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Equal once blanks at either end are dropped and a to z are folded.
bool nearlyEqual(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
  };
  return equalIgnoringCase(trim(a), trim(b));
}

std::size_t trailingBlanks(std::string_view value) {
  std::size_t count = 0;
  while (count < value.size() && value[value.size() - 1 - count] == ' ') ++count;
  return count;
}

bool holdsLineEnd(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The line ends and the Ctrl-Z of a file, taken byte by byte from its
// channel: what the readers drop or stop at is exactly what a person
// cannot see.
struct ByteSurvey {
  std::size_t bareLineFeeds = 0;
  std::optional<std::uint64_t> ctrlZAt;
  std::size_t textAfterCtrlZ = 0;  // bytes other than Ctrl-Z and line ends
};

std::optional<ByteSurvey> surveyBytes(RunState& run, std::int16_t number, const StringValue& name) {
  try {
    openStep(run, 0, number, name, OpenMode::Input);
    FileChannel& channel = run.channels.inputChannel(number);
    if (channel.kind != ChannelKind::DiskFile) {
      // A device's input is not for looking at twice.
      run.channels.closeChannel(number);
      return std::nullopt;
    }
    ByteSurvey survey;
    std::uint64_t offset = 0;
    bool afterReturn = false;
    for (PeekResult next; (next = run.channels.readByte(channel)).ready != 0; ++offset) {
      std::uint8_t byte = next.byte;
      if (byte == text::kLineFeed && !afterReturn) ++survey.bareLineFeeds;
      afterReturn = byte == text::kReturn;
      if (survey.ctrlZAt) {
        if (byte != text::kCtrlZ && byte != text::kReturn && byte != text::kLineFeed) ++survey.textAfterCtrlZ;
      } else if (byte == text::kCtrlZ) {
        survey.ctrlZAt = offset;
      }
    }
    run.channels.closeChannel(number);
    return survey;
  } catch (const RunFailure&) {
    run.channels.closeChannel(number);
    return std::nullopt;
  }
}

// The words for a field: its file, its order there, and what the run uses
// it for.
std::string_view purposeOf(StringValue RunState::*value) {
  if (value == &RunState::sourcePath) return "the source path";
  if (value == &RunState::targetListPath) return "the target-list path";
  if (value == &RunState::activityLogPath) return "the activity-log path";
  if (value == &RunState::identity) return "the identity";
  return {};  // read only to reach the next field
}

std::string ordinal(int order) {
  static const char* const kSuffixes[] = {"th", "st", "nd", "rd"};
  return std::to_string(order) + kSuffixes[order >= 1 && order <= 3 ? order : 0];
}

struct Failure {
  std::int16_t number = 0;
  std::string cause;  // the file and the field, in words
};

class Checker {
 public:
  explicit Checker(OsInterface& os) : run_(os) {}

  CheckOutcome check() {
    try {
      readInputs(run_, *this);
    } catch (const RunFailure& failure) {
      failure_ = Failure{failure.errorNumber(), causeOf(*current_)};
    }
    run_.channels.closeAllChannels();
    if (failure_ && failure_->number >= err::kInternalFailure) {
      return notMade("internal failure " + std::to_string(failure_->number) + " " + failure_->cause);
    }
    surveyAll();
    if (!failure_) forecastAdditions();
    return CheckOutcome{report(), failure_ ? check::kRunWouldRecordAnError : check::kRunWouldSucceed};
  }

  static CheckOutcome notMade(const std::string& why) {
    return CheckOutcome{"skeldarn --check: the check could not be made: " + why + "\n", check::kCheckNotMade};
  }

  // What the run's reading meets, taken as it goes; additions are counted
  // instead of made.
  static constexpr bool kSeesEveryLine = true;
  void begin(const InputStep& step) { current_ = &step; }
  void done(const InputStep&) { ++stepsDone_; }
  void line(std::string_view bytes, bool equal) {
    ++lines_;
    if (!equal && nearlyEqual(bytes, run_.identity.view()) && nearMisses_++ == 0) {
      firstNearMiss_ = {lines_, std::string(bytes)};
    }
  }
  void equalLine() { ++matches_; }

 private:
  bool made(const InputStep& step) const { return static_cast<std::size_t>(&step - kInputSteps) < stepsDone_; }
  bool read(StringValue RunState::*value) const { return made(stepFilling(value)); }
  bool scanned() const {
    for (const InputStep& step : kInputSteps) {
      if (step.action == InputStep::Action::Scan && !made(step)) return false;
    }
    return true;
  }

  // A file as the report names it; the source file with its name when
  // `withName`.
  std::string fileWords(InputFile file, bool withName = true) const {
    const InputFileRole& role = roleOf(file);
    if (!role.namedBy) return std::string(role.fixedName);
    // Of the files read, only the source file is named by a field.
    std::string words = "the source file";
    if (withName) words += " " + quoted(run_.*role.namedBy);
    return words;
  }

  std::string fieldWords(const InputStep& field, bool withName = true) const {
    std::string words = "the " + ordinal(fieldOrder(field)) + " field of " + fileWords(field.file, withName);
    if (std::string_view purpose = purposeOf(field.value); !purpose.empty()) words += " (" + std::string(purpose) + ")";
    return words;
  }

  static std::string namedByWords(StringValue RunState::*value) {
    const InputStep& field = stepFilling(value);
    return "named by the " + ordinal(fieldOrder(field)) + " field of " + std::string(roleOf(field.file).fixedName);
  }

  std::string causeOf(const InputStep& step) const {
    switch (step.action) {
      case InputStep::Action::Open: {
        std::string cause = "opening " + fileWords(step.file);
        if (auto namedBy = roleOf(step.file).namedBy) cause += ", " + namedByWords(namedBy);
        return cause;
      }
      case InputStep::Action::ReadField: return "reading " + fieldWords(step);
      case InputStep::Action::Close: return "closing " + fileWords(step.file);
      case InputStep::Action::Scan: return "reading line " + std::to_string(lines_ + 1) + " of " + fileWords(step.file);
    }
    return {};
  }

  // An addition's failures that can be known beforehand, in the order the
  // first addition would meet them.
  void forecastAdditions() {
    targetForecast_ = run_.channels.forecastOpen(run_.targetListPath, OpenMode::Append);
    activityForecast_ = run_.channels.forecastOpen(run_.activityLogPath, OpenMode::Append);
    if (matches_ == 0) return;
    if (run_.identity.length() > kLongestIdentity) {
      failure_ = Failure{err::kStringTooLong, "at the first addition: the identity is longer than " +
                                                  std::to_string(kLongestIdentity) +
                                                  " bytes, too long for its activity line (nothing is added)"};
    } else if (targetForecast_->errorNumber) {
      failure_ = Failure{targetForecast_->errorNumber, "opening the target list " + quoted(run_.targetListPath) +
                                                           ", " + namedByWords(&RunState::targetListPath) +
                                                           ", for the first addition"};
    } else if (activityForecast_->errorNumber) {
      failure_ = Failure{activityForecast_->errorNumber,
                         "opening the activity log " + quoted(run_.activityLogPath) + ", " +
                             namedByWords(&RunState::activityLogPath) +
                             ", for the first addition (the target-list record is written first)"};
    }
  }

  // Every file the sequence opens: one of a fixed name whatever came
  // before, one named by a field only once the run has opened it.
  void surveyAll() {
    for (const InputStep& step : kInputSteps) {
      if (step.action != InputStep::Action::Open) continue;
      const InputFileRole& role = roleOf(step.file);
      if (role.namedBy && !made(step)) continue;
      StringValue name = role.namedBy ? run_.*role.namedBy : StringValue(role.fixedName);
      auto survey = surveyBytes(run_, role.channel, name);
      if (!survey) continue;
      const std::string file = fileWords(step.file);
      if (survey->bareLineFeeds) {
        warn(file + " has " + plural(survey->bareLineFeeds, "line end", "line ends") + " that are a line feed alone; " +
             (readByLines(step.file)
                  ? "a run keeps such a line feed as part of the line, so those lines match nothing"
                  : "a run drops such a line feed, so those lines run together into one field") +
             " (lines must end in carriage return and line feed)");
      }
      noteCtrlZ(file, *survey);
    }
  }

  void noteCtrlZ(const std::string& file, const ByteSurvey& survey) {
    if (!survey.ctrlZAt || survey.textAfterCtrlZ == 0) return;
    warn(file + " has a Ctrl-Z at byte " + std::to_string(*survey.ctrlZAt) +
         ", which ends its data early: a run never reads the " +
         plural(survey.textAfterCtrlZ, "byte", "bytes") + " of text after it");
  }

  void warn(std::string text) { warnings_.push_back(std::move(text)); }

  void noteValues() {
    for (const InputStep& field : kInputSteps) {
      if (field.action != InputStep::Action::ReadField || !made(field)) continue;
      const std::string what = fieldWords(field, false);
      std::string_view value = (run_.*field.value).view();
      if (holdsLineEnd(value)) {
        warn(what + " holds a line end: a quoted field runs on to the next quote, over line"
             " ends, so a quote that is not closed on its line swallows what follows");
      }
      if (std::size_t blanks = trailingBlanks(value); blanks && !purposeOf(field.value).empty()) {
        warn(what + " ends in " + plural(blanks, "blank", "blanks") +
             (field.file == InputFile::Config ? " (blanks before a comma or a line end stay in the field), part of the name"
                                              : ", which an equal line must end in too"));
      }
    }
    if (nearMisses_) {
      warn(plural(nearMisses_, "line", "lines") + " of " + fileWords(InputFile::MatchList) + " differ from the identity only in case or in" +
           " blanks at either end, and so are not equal; the first is line " + std::to_string(firstNearMiss_.first) +
           ": " + quoted(firstNearMiss_.second));
    }
  }
  OpenForecast forecastInput(InputFile file) {
    const InputFileRole& role = roleOf(file);
    return run_.channels.forecastOpen(role.namedBy ? run_.*role.namedBy : StringValue(role.fixedName), OpenMode::Input);
  }

  std::string fileLine(const OpenForecast& forecast, bool appended) const {
    std::string out;
    if (forecast.deviceName) {
      out = "a device name";
    } else if (!forecast.lookup.errorCode) {
      out = quoted(forecast.lookup.path);
    }
    if (forecast.errorNumber) {
      return out + (out.empty() ? "" : ": ") + "cannot be opened (error " + std::to_string(forecast.errorNumber) + ", " +
             std::string(errorMeaning(forecast.errorNumber)) + ")";
    }
    if (!appended) return out;
    std::string what = forecast.lookup.exists ? "exists; an addition appends to it" : "missing; an addition creates it";
    if (matches_ == 0) what += " (a run without additions does not open it)";
    return out + ": " + what;
  }

  std::string report() {
    noteValues();
    ReportText out;
    out << "skeldarn --check: what a run in this folder would do (nothing has been changed)\n\n";
    out << "Files\n";
    const std::string config = fileWords(InputFile::Config), matchList = fileWords(InputFile::MatchList);
    out << "  configuration  " << config << " -> " << fileLine(forecastInput(InputFile::Config), false) << "\n";
    if (read(&RunState::sourcePath)) {
      out << "  source file    " << quoted(run_.sourcePath) << " -> " << fileLine(forecastInput(InputFile::Source), false)
          << "\n";
    }
    if (read(&RunState::targetListPath) && read(&RunState::activityLogPath)) {
      out << "  match list     " << matchList << " -> " << fileLine(forecastInput(InputFile::MatchList), false) << "\n";
      OpenForecast target = targetForecast_ ? *targetForecast_
                                            : run_.channels.forecastOpen(run_.targetListPath, OpenMode::Append);
      OpenForecast activity = activityForecast_ ? *activityForecast_
                                                : run_.channels.forecastOpen(run_.activityLogPath, OpenMode::Append);
      out << "  target list    " << quoted(run_.targetListPath) << " -> " << fileLine(target, true) << "\n";
      out << "  activity log   " << quoted(run_.activityLogPath) << " -> " << fileLine(activity, true) << "\n";
    }
    if (read(&RunState::identity)) {
      out << "\nIdentity: " << quoted(run_.identity) << " (" << plural(run_.identity.view().size(), "byte", "bytes") << ")\n";
    }
    if (scanned()) {
      out << "Match list: " << plural(lines_, "line", "lines") << ", " << matches_ << " equal to the identity: a run makes "
          << plural(matches_, "addition", "additions") << "\n";
    }
    if (!warnings_.empty()) {
      out << "\nWarnings\n";
      for (const auto& warning : warnings_) out << "  - " << warning << "\n";
    }
    out << "\n";
    if (!failure_) {
      out << "A run would succeed: " << plural(matches_, "addition", "additions") << ", nothing in SKELDARN.ERR.\n";
      return out.text;
    }
    out << "A run would fail: it records error " << failure_->number << " (" << errorMeaning(failure_->number)
        << ") in SKELDARN.ERR, " << failure_->cause << ".\n";
    OpenForecast errorLog = run_.channels.forecastOpen(StringValue("SKELDARN.ERR"), OpenMode::Append);
    if (errorLog.errorNumber) {
      out << "But SKELDARN.ERR cannot be written (error " << errorLog.errorNumber << ", "
          << errorMeaning(errorLog.errorNumber) << "): the run would show a fatal report instead and record nothing.\n";
    }
    return out.text;
  }

  RunState run_;
  const InputStep* current_ = nullptr;  // the step begun last
  std::size_t stepsDone_ = 0;           // the sequence's steps made, in order
  std::size_t lines_ = 0;
  std::size_t matches_ = 0;
  std::size_t nearMisses_ = 0;
  std::pair<std::size_t, std::string> firstNearMiss_;
  std::optional<OpenForecast> targetForecast_;
  std::optional<OpenForecast> activityForecast_;
  std::vector<std::string> warnings_;
  std::optional<Failure> failure_;
};

}  // namespace

CheckOutcome checkRun(OsInterface& os) {
  try {
    return Checker(os).check();
  } catch (const std::bad_alloc&) {
    return Checker::notMade("out of memory");
  } catch (const RunFailure& failure) {
    return Checker::notMade("error " + std::to_string(failure.errorNumber()) + " (" +
                            std::string(errorMeaning(failure.errorNumber())) + ")");
  }
}

}  // namespace skeldarn
