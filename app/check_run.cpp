#include "app/check_run.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/addition.h"
#include "app/channel_plan.h"
#include "app/error_meaning.h"
#include "app/error_places.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "fileio/field_reader.h"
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

struct Failure {
  std::int16_t number = 0;
  std::int32_t place = 0;
  std::string cause;  // the file and the field, in words
};

class Checker {
 public:
  explicit Checker(OsInterface& os) : run_(os) {}

  CheckOutcome check() {
    try {
      readAsARunDoes();
    } catch (const RunFailure& failure) {
      failure_ = Failure{failure.errorNumber(), failure.errorPlace(), causeAt(failure.errorPlace())};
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

 private:
  // Steps 3 to 10 of a run with the run's own calls, up to the additions,
  // which are counted instead of made.
  void readAsARunDoes() {
    openStep(run_, place::kOpenConfig, channel::kConfig, "SKELDARN.CFG", OpenMode::Input);
    readFieldStep(run_, place::kReadSourcePath, channel::kConfig, run_.sourcePath);
    fieldsRead_ = 1;
    readFieldStep(run_, place::kReadTargetListPath, channel::kConfig, run_.targetListPath);
    fieldsRead_ = 2;
    readFieldStep(run_, place::kReadActivityLogPath, channel::kConfig, run_.activityLogPath);
    fieldsRead_ = 3;
    closeStep(run_, place::kCloseConfig, channel::kConfig);

    openStep(run_, place::kOpenSource, channel::kSource, run_.sourcePath, OpenMode::Input);
    sourceOpened_ = true;
    readFieldStep(run_, place::kReadSourceFirstField, channel::kSource, run_.sourceFirstField);
    fieldsRead_ = 4;
    readFieldStep(run_, place::kReadIdentity, channel::kSource, run_.identity);
    fieldsRead_ = 5;
    closeStep(run_, place::kCloseSource, channel::kSource);

    openStep(run_, place::kOpenMatchList, channel::kMatchList, "SKELDARN.DAT", OpenMode::Input);
    while (atPlace(place::kTestMatchListEnd, [&] { return run_.channels.isAtEnd(channel::kMatchList); }) == 0) {
      atPlace(place::kReadMatchLine,
              [&] { assignString(matchLine_, readLine(run_.channels, channel::kMatchList)); });
      ++lines_;
      std::string_view line = matchLine_.view();
      if (matchLine_ == run_.identity) {
        ++matches_;
      } else if (nearlyEqual(line, run_.identity.view())) {
        if (nearMisses_++ == 0) firstNearMiss_ = {lines_, std::string(line)};
      }
    }
    scanDone_ = true;
  }

  std::string causeAt(std::int32_t at) const {
    const std::string source = "the source file " + quoted(run_.sourcePath);
    switch (at) {
      case place::kOpenConfig: return "opening SKELDARN.CFG";
      case place::kReadSourcePath: return "reading the 1st field of SKELDARN.CFG (the source path)";
      case place::kReadTargetListPath: return "reading the 2nd field of SKELDARN.CFG (the target-list path)";
      case place::kReadActivityLogPath: return "reading the 3rd field of SKELDARN.CFG (the activity-log path)";
      case place::kCloseConfig: return "closing SKELDARN.CFG";
      case place::kOpenSource: return "opening " + source + ", named by the 1st field of SKELDARN.CFG";
      case place::kReadSourceFirstField: return "reading the 1st field of " + source;
      case place::kReadIdentity: return "reading the 2nd field of " + source + " (the identity)";
      case place::kCloseSource: return "closing " + source;
      case place::kOpenMatchList: return "opening SKELDARN.DAT";
      case place::kTestMatchListEnd:
      case place::kReadMatchLine: return "reading line " + std::to_string(lines_ + 1) + " of SKELDARN.DAT";
      case place::kOpenTargetList:
        return "opening the target list " + quoted(run_.targetListPath) +
               ", named by the 2nd field of SKELDARN.CFG, for the first addition";
      case place::kJoinAddedText:
        return "at the first addition: the identity is longer than " + std::to_string(kLongestIdentity) +
               " bytes, too long for its activity line (nothing is added)";
      case place::kOpenActivityLog:
        return "opening the activity log " + quoted(run_.activityLogPath) +
               ", named by the 3rd field of SKELDARN.CFG, for the first addition (the target-list record is written first)";
      default: return "at place " + std::to_string(at);
    }
  }

  // An addition's failures that can be known beforehand, in the order the
  // first addition would meet them.
  void forecastAdditions() {
    targetForecast_ = run_.channels.forecastOpen(run_.targetListPath, OpenMode::Append);
    activityForecast_ = run_.channels.forecastOpen(run_.activityLogPath, OpenMode::Append);
    if (matches_ == 0) return;
    auto fail = [&](std::int16_t number, std::int32_t at) { failure_ = Failure{number, at, causeAt(at)}; };
    if (run_.identity.length() > kLongestIdentity) {
      fail(err::kStringTooLong, place::kJoinAddedText);
    } else if (targetForecast_->errorNumber) {
      fail(targetForecast_->errorNumber, place::kOpenTargetList);
    } else if (activityForecast_->errorNumber) {
      fail(activityForecast_->errorNumber, place::kOpenActivityLog);
    }
  }

  void surveyAll() {
    if (auto survey = surveyBytes(run_, channel::kConfig, StringValue("SKELDARN.CFG"))) {
      noteFieldFile("SKELDARN.CFG", *survey);
    }
    if (sourceOpened_) {
      if (auto survey = surveyBytes(run_, channel::kSource, run_.sourcePath)) {
        noteFieldFile("the source file " + quoted(run_.sourcePath), *survey);
      }
    }
    if (auto survey = surveyBytes(run_, channel::kMatchList, StringValue("SKELDARN.DAT"))) {
      if (survey->bareLineFeeds) {
        warn("SKELDARN.DAT has " + plural(survey->bareLineFeeds, "line end", "line ends") +
             " that are a line feed alone; a run keeps such a line feed as part of the line, so those lines"
             " match nothing (lines must end in carriage return and line feed)");
      }
      noteCtrlZ("SKELDARN.DAT", *survey);
    }
  }

  void noteFieldFile(const std::string& file, const ByteSurvey& survey) {
    if (survey.bareLineFeeds) {
      warn(file + " has " + plural(survey.bareLineFeeds, "line end", "line ends") +
           " that are a line feed alone; a run drops such a line feed, so those lines run together into one"
           " field (lines must end in carriage return and line feed)");
    }
    noteCtrlZ(file, survey);
  }

  void noteCtrlZ(const std::string& file, const ByteSurvey& survey) {
    if (!survey.ctrlZAt || survey.textAfterCtrlZ == 0) return;
    warn(file + " has a Ctrl-Z at byte " + std::to_string(*survey.ctrlZAt) +
         ", which ends its data early: a run never reads the " +
         plural(survey.textAfterCtrlZ, "byte", "bytes") + " of text after it");
  }

  void warn(std::string text) { warnings_.push_back(std::move(text)); }

  void noteValues() {
    struct Field {
      int order;
      const char* what;
      const StringValue& value;
    };
    const Field fields[] = {
        {1, "the 1st field of SKELDARN.CFG (the source path)", run_.sourcePath},
        {2, "the 2nd field of SKELDARN.CFG (the target-list path)", run_.targetListPath},
        {3, "the 3rd field of SKELDARN.CFG (the activity-log path)", run_.activityLogPath},
        {4, "the 1st field of the source file", run_.sourceFirstField},
        {5, "the 2nd field of the source file (the identity)", run_.identity},
    };
    for (const Field& field : fields) {
      if (field.order > fieldsRead_) break;
      std::string_view value = field.value.view();
      if (holdsLineEnd(value)) {
        warn(std::string(field.what) + " holds a line end: a quoted field runs on to the next quote, over line"
             " ends, so a quote that is not closed on its line swallows what follows");
      }
      if (std::size_t blanks = trailingBlanks(value); blanks && field.order != 4) {
        warn(std::string(field.what) + " ends in " + plural(blanks, "blank", "blanks") +
             (field.order <= 3 ? " (blanks before a comma or a line end stay in the field), part of the name"
                               : ", which an equal line must end in too"));
      }
    }
    if (nearMisses_) {
      warn(plural(nearMisses_, "line", "lines") + " of SKELDARN.DAT differ from the identity only in case or in" +
           " blanks at either end, and so are not equal; the first is line " + std::to_string(firstNearMiss_.first) +
           ": " + quoted(firstNearMiss_.second));
    }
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
    OpenForecast config = run_.channels.forecastOpen(StringValue("SKELDARN.CFG"), OpenMode::Input);
    out << "  configuration  SKELDARN.CFG -> " << fileLine(config, false) << "\n";
    if (fieldsRead_ >= 1) {
      OpenForecast source = run_.channels.forecastOpen(run_.sourcePath, OpenMode::Input);
      out << "  source file    " << quoted(run_.sourcePath) << " -> " << fileLine(source, false) << "\n";
    }
    if (fieldsRead_ >= 3) {
      OpenForecast match = run_.channels.forecastOpen(StringValue("SKELDARN.DAT"), OpenMode::Input);
      out << "  match list     SKELDARN.DAT -> " << fileLine(match, false) << "\n";
      OpenForecast target = targetForecast_ ? *targetForecast_
                                            : run_.channels.forecastOpen(run_.targetListPath, OpenMode::Append);
      OpenForecast activity = activityForecast_ ? *activityForecast_
                                                : run_.channels.forecastOpen(run_.activityLogPath, OpenMode::Append);
      out << "  target list    " << quoted(run_.targetListPath) << " -> " << fileLine(target, true) << "\n";
      out << "  activity log   " << quoted(run_.activityLogPath) << " -> " << fileLine(activity, true) << "\n";
    }
    if (fieldsRead_ >= 5) {
      out << "\nIdentity: " << quoted(run_.identity) << " (" << plural(run_.identity.view().size(), "byte", "bytes") << ")\n";
    }
    if (scanDone_) {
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
  int fieldsRead_ = 0;
  bool sourceOpened_ = false;
  bool scanDone_ = false;
  std::size_t lines_ = 0;
  StringValue matchLine_;  // the line of SKELDARN.DAT just read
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
