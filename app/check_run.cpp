#include "app/check_run.h"

#include <algorithm>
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
#include "app/field_words.h"
#include "app/input_sequence.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "app/shown_value.h"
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

using skeldarn::quoted;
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
  std::size_t bareLineFeeds = 0;  // in a file read by fields, those outside quotes
  std::optional<std::uint64_t> ctrlZAt;
  std::size_t textAfterCtrlZ = 0;  // bytes other than Ctrl-Z and line ends
  bool byteOrderMark = false;      // the file begins with UTF-8's EF BB BF
  bool cut = false;                // more follows the bytes a run reads
};

constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Closes the channel; a failure to close changes nothing of what was read.
void closeQuietly(RunState& run, std::int16_t number) {
  try {
    run.channels.closeChannel(number);
  } catch (const RunFailure&) {
  }
}

// No further than `limit` bytes, the most a run takes of the file; a
// quoted field (`byFields`) keeps its line feeds.
std::optional<ByteSurvey> surveyBytes(RunState& run, std::int16_t number, const StringValue& name,
                                      std::optional<std::uint64_t> limit, bool byFields) {
  try {
    openStep(run, 0, number, name, OpenMode::Input);
    FileChannel& channel = run.channels.inputChannel(number);
    if (channel.kind != ChannelKind::DiskFile) {
      // A device's input is not for looking at twice.
      closeQuietly(run, number);
      return std::nullopt;
    }
    ByteSurvey survey;
    std::uint64_t offset = 0;
    bool afterReturn = false, quoted = false, fieldStart = true;
    for (PeekResult next; (next = run.channels.readByte(channel)).ready != 0; ++offset) {
      if (limit && offset == *limit) {
        survey.cut = true;
        break;
      }
      std::uint8_t byte = next.byte;
      if (offset < std::size(kByteOrderMark)) {
        survey.byteOrderMark = byte == kByteOrderMark[offset] && (offset == 0 || survey.byteOrderMark);
      }
      if (byte == text::kLineFeed && !afterReturn && !quoted) ++survey.bareLineFeeds;
      afterReturn = byte == text::kReturn;
      if (byFields && !survey.ctrlZAt) {
        // After a closing quote, whatever is not a separator starts the
        // next field.
        if (byte == '"' && (quoted || fieldStart)) {
          quoted = !quoted;
          fieldStart = !quoted;
        } else if (!quoted && byte != ' ' && byte != '\t') {
          fieldStart = byte == ',' || byte == text::kReturn || byte == text::kLineFeed;
        }
      }
      if (survey.ctrlZAt) {
        if (byte != text::kCtrlZ && byte != text::kReturn && byte != text::kLineFeed) ++survey.textAfterCtrlZ;
      } else if (byte == text::kCtrlZ) {
        survey.ctrlZAt = offset;
      }
    }
    if (offset < std::size(kByteOrderMark)) survey.byteOrderMark = false;
    closeQuietly(run, number);
    return survey;
  } catch (const RunFailure&) {
    closeQuietly(run, number);
    return std::nullopt;
  }
}

// How far the check reads a file a run would not open (its start tells
// its traps), and SKELDARN.ERR, which a run only appends to.
constexpr std::uint64_t kUnopenedSurvey = 64 * 1024;
constexpr std::uint64_t kErrorLogSurvey = 1 << 20;

struct Failure {
  std::int16_t number = 0;
  std::string cause;  // the file and the field, in words
};

#ifdef _WIN32
constexpr std::string_view kPrivilegedWarning =
    "this check runs as an administrator: a job should run as a user of its own, who owns its folder and files";
#else
constexpr std::string_view kPrivilegedWarning =
    "this check runs as root: a job should run as a user of its own, who owns its folder and files";
#endif

// A file the report names, with what a run's open of it would meet.
struct LookedAt {
  std::string name;   // short: SKELDARN.CFG, the source file, the target list
  std::string words;  // as a warning names it
  OpenForecast forecast;
  bool forWriting = false;
};

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string words;
  for (std::size_t i = 0; i < items.size(); ++i) {
    words += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return words;
}

// A warning as the report lists it, in lines of 80 columns where its words
// allow: broken at blanks, never within a quoted value, each line after
// the first indented under the text.
std::string listedWarning(std::string_view text) {
  constexpr std::size_t kWidth = 80;
  constexpr std::string_view kFirst = "  - ", kNext = "    ";
  std::string out(kFirst);
  std::size_t column = kFirst.size();
  bool quoted = false;
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      if (text[i] == '"') quoted = !quoted;
      if (text[i] != ' ' || quoted) continue;
    }
    const std::string_view word = text.substr(wordStart, i - wordStart);
    wordStart = i + 1;
    if (word.empty()) continue;
    // Columns, not bytes: a UTF-8 character's later bytes take none.
    std::size_t width = 0;
    for (char c : word) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    const bool lineStart = column == kFirst.size() && out.size() == kFirst.size();
    if (!lineStart && column + 1 + width > kWidth) {
      out += '\n';
      out += kNext;
      column = kNext.size();
    } else if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
  }
  return out + "\n";
}

std::string userWords(std::uint32_t id) { return "user " + std::to_string(id); }

const InputStep& openStepOf(InputFile file) {
  for (const InputStep& step : kInputSteps) {
    if (isStep(step, InputStep::Action::Open, file)) return step;
  }
  std::terminate();  // every file the sequence reads it opens
}

class Checker {
 public:
  explicit Checker(OsInterface& os) : run_(os) {}

  CheckOutcome check() {
    try {
      readInputs(run_, *this);
    } catch (const RunFailure& failure) {
      failure_ = Failure{failure.errorNumber(), causeOf(*current_)};
      failedStep_ = current_;
      noteReadTo(current_->file);
    }
    closeAllQuietly();
    if (failure_ && failure_->number >= err::kInternalFailure) {
      return notMade("internal failure " + std::to_string(failure_->number) + " " + failure_->cause);
    }
    surveyAll();
    // A run makes each addition as it meets its line, so also those before
    // a line it then fails on.
    if (!failure_ || failedStep_->action == InputStep::Action::Scan) forecastAdditions();
    std::string text = report();
    const int status = !failure_ ? check::kRunWouldSucceed
                       : fatal_  ? check::kRunWouldShowFatalReport
                                 : check::kRunWouldRecordAnError;
    return CheckOutcome{std::move(text), status};
  }

  static CheckOutcome notMade(const std::string& why) {
    return CheckOutcome{"skeldarn --check: the check could not be made: " + why + "\n", check::kCheckNotMade};
  }

  // What the run's reading meets, taken as it goes; additions are counted
  // instead of made.
  static constexpr bool kSeesEveryLine = true;
  void begin(const InputStep& step) {
    current_ = &step;
    if (step.action == InputStep::Action::Close) noteReadTo(step.file);
  }
  void done(const InputStep& step) {
    ++stepsDone_;
    if (step.action == InputStep::Action::Scan) noteReadTo(step.file);
  }
  void line(std::string_view bytes, bool equal) {
    ++lines_;
    if (!equal && nearlyEqual(bytes, run_.identity.view()) && nearMisses_++ == 0) {
      firstNearMiss_ = {lines_, std::string(bytes)};
    }
  }
  void equalLine() { ++matches_; }

 private:
  // How much of the file a run takes from the system, its last read
  // included: the survey looks no further.
  void noteReadTo(InputFile file) {
    if (const FileChannel* channel = run_.channels.findChannel(roleOf(file).channel)) {
      readTo_[static_cast<std::size_t>(file)] = channel->buffer.endOffset();
    }
  }

  bool made(const InputStep& step) const { return static_cast<std::size_t>(&step - kInputSteps) < stepsDone_; }
  bool read(StringValue RunState::*value) const { return made(stepFilling(value)); }
  bool scanned() const {
    for (const InputStep& step : kInputSteps) {
      if (step.action == InputStep::Action::Scan && !made(step)) return false;
    }
    return true;
  }

  // As the run ends: a failure to close a file it has read is neither
  // recorded nor reported. Each failing close takes its channel out.
  void closeAllQuietly() {
    while (!run_.channels.empty()) {
      try {
        run_.channels.closeAllChannels();
      } catch (const RunFailure&) {
      }
    }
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

  // Who holds a file locked, as far as the system tells; `beforeVerb` when
  // a verb follows.
  static std::string holderWords(const NameLookup& lookup, bool beforeVerb = false) {
    if (lookup.lockHolder <= 0) return "another process";
    std::string words = "another process, pid " + std::to_string(lookup.lockHolder);
    if (lookup.lockHolderUserKnown) words += " of " + userWords(lookup.lockHolderUser);
    return beforeVerb ? words + "," : words;
  }

  static std::string lockWords(const OpenForecast& forecast) {
    if (locklessRefusal(forecast)) return " (" + std::string(kLocklessWords) + ")";
    if (!forecast.waitsForLock) return {};
    return " (" + holderWords(forecast.lookup, true) + " holds it locked: a run waits about ten seconds for it first)";
  }

  // An append refused at once, as its file system, shared with other
  // machines, keeps no record locks.
  static constexpr std::string_view kLocklessWords =
      "its file system, shared with other machines, keeps no record locks: a run refuses to append unlocked there";
  static bool locklessRefusal(const OpenForecast& forecast) {
    const NameLookup& found = forecast.lookup;
    return !forecast.waitsForLock && forecast.errorNumber == err::kWriteProtected && found.fileSystemShared &&
           found.recordLocks == RecordLocks::Refused;
  }

  // An addition's failures that can be known beforehand, in the order the
  // first addition would meet them.
  void forecastAdditions() {
    for (std::size_t i = 0; i < std::size(kAdditionFiles); ++i) {
      forecasts_[i] = run_.channels.forecastOpen(run_.*kAdditionFiles[i].path, OpenMode::Append);
    }
    if (matches_ == 0) return;
    std::optional<Failure> first;
    if (!identityFitsActivityLine(run_)) {
      first = Failure{err::kStringTooLong, "at the first addition: the identity is longer than " +
                                                std::to_string(kLongestIdentity) +
                                                " bytes, too long for its activity line (nothing is added)"};
    }
    for (std::size_t i = 0; i < std::size(kAdditionFiles) && !first; ++i) {
      const AdditionFile& file = kAdditionFiles[i];
      if (!forecasts_[i]->errorNumber) continue;
      first = Failure{forecasts_[i]->errorNumber,
                      "opening " + std::string(file.role) + " " + quoted(run_.*file.path) + ", " +
                          namedByWords(file.path) + ", for the first addition" +
                          (i > 0 ? " (" + std::string(kAdditionFiles[0].role) + " record is written first)" : "") +
                          lockWords(*forecasts_[i])};
    }
    if (first) {
      failure_ = std::move(first);
    } else if (failure_) {
      additionsFirst_ = matches_;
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
      const bool byLines = readByLines(step.file);
      // A file the run never opens is looked at no further than its start.
      const std::optional<std::uint64_t> limit =
          made(step) ? readTo_[static_cast<std::size_t>(step.file)] : std::optional<std::uint64_t>(kUnopenedSurvey);
      auto survey = surveyBytes(run_, role.channel, name, limit, !byLines);
      if (!survey) continue;
      const std::string file = fileWords(step.file);
      if (survey->byteOrderMark) noteByteOrderMark(file, step.file);
      if (std::size_t count = survey->bareLineFeeds) {
        const bool identityHasOne = run_.identity.view().find('\n') != std::string_view::npos;
        warn(file + " has " + plural(count, "line end", "line ends") + (count == 1 ? " that is" : " that are") +
             " a line feed alone; " +
             (!byLines ? "outside quotes a run drops such a line feed, so those lines run together into one field"
              : identityHasOne
                  ? "a run keeps such a line feed as part of the line, so such a line is equal only to an identity"
                    " that holds the same line feed, as this one does"
                  : "a run keeps such a line feed as part of the line, so those lines match nothing") +
             " (lines must end in carriage return and line feed: convert the file with unix2dos, or with"
             " sed 's/$/\\r/')");
      }
      noteCtrlZ(file, *survey);
    }
  }

  void noteCtrlZ(const std::string& file, const ByteSurvey& survey) {
    if (!survey.ctrlZAt || survey.textAfterCtrlZ == 0) return;
    warn(file + " has a Ctrl-Z at byte " + std::to_string(*survey.ctrlZAt) +
         ", which ends its data early: a run never reads the " +
         (survey.cut ? "text after it (" + plural(survey.textAfterCtrlZ, "byte", "bytes") + " and more)"
                     : plural(survey.textAfterCtrlZ, "byte", "bytes") + " of text after it"));
  }

  // A mark some editors put first; a run takes its three bytes as data.
  void noteByteOrderMark(const std::string& file, InputFile which) {
    std::string effect;
    if (readByLines(which)) {
      effect = "part of line 1, which then is not equal to an identity that does not begin so";
    } else {
      for (const InputStep& step : kInputSteps) {
        if (isStep(step, InputStep::Action::ReadField, which)) {
          effect = "part of " + fieldWords(step, false) + ", which then begins with those three bytes";
          break;
        }
      }
    }
    warn(file + " begins with a UTF-8 byte-order mark (the bytes EF BB BF): a run reads it as " + effect +
         " (save the file without it)");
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
    if (nearMisses_ == 1) {
      warn("1 line of " + fileWords(InputFile::MatchList) + " differs from the identity only in case or in blanks at" +
           " either end, and so is not equal: line " + std::to_string(firstNearMiss_.first) + ", " +
           quoted(firstNearMiss_.second));
    } else if (nearMisses_ > 1) {
      warn(plural(nearMisses_, "line", "lines") + " of " + fileWords(InputFile::MatchList) + " differ from the identity only in case or in" +
           " blanks at either end, and so are not equal; the first is line " + std::to_string(firstNearMiss_.first) +
           ": " + quoted(firstNearMiss_.second));
    }
  }

  OpenForecast forecastInput(InputFile file) {
    const InputFileRole& role = roleOf(file);
    return run_.channels.forecastOpen(role.namedBy ? run_.*role.namedBy : StringValue(role.fixedName), OpenMode::Input);
  }

  // Where a name leads, and where its links lead on from there. A name the
  // rule against steered paths refuses was found all the same: where it
  // leads is what the operator must see.
  static std::string whereWords(const OpenForecast& forecast) {
    if (forecast.deviceName) return "a device name";
    const NameLookup& found = forecast.lookup;
    if ((found.errorCode && found.unsafe == UnsafePath::None) || found.path.empty()) return {};
    std::string where = quoted(found.path);
    if (linked(found)) where += ", linked to " + quoted(found.target);
    return where;
  }

  static bool linked(const NameLookup& found) { return !found.target.empty() && found.target != found.path; }

  static std::string cannotWords(std::int16_t number) {
    return "cannot be opened (error " + std::to_string(number) + ", " + std::string(errorMeaning(number)) + ")";
  }

  static std::string joined(const std::string& where, const std::string& what) {
    return where + (where.empty() ? "" : ": ") + what;
  }

  // A name a run finds among entries that differ only in case.
  void noteSpellings(const std::string& file, const OpenForecast& forecast) {
    if (std::uint16_t others = forecast.lookup.otherSpellings) {
      warn(file + " matches " + std::to_string(others + 1) + " entries that differ only in case; a run takes " +
           quoted(forecast.lookup.path) + " and never touches the " + (others == 1 ? "other" : "others"));
    }
  }

  // What the run's own open of a file it reads met, where the name leads.
  std::string inputLine(InputFile file) {
    const InputStep& open = openStepOf(file);
    OpenForecast where = forecastInput(file);
    looked_.push_back({fileWords(file, false), fileWords(file), where, false});
    if (made(open)) {
      noteSpellings(fileWords(file), where);
      if (where.waitsForLock) {
        return joined(whereWords(where), "locked by " + holderWords(where.lookup) +
                                             ": a run waits about ten seconds for it, then reads it all the same");
      }
      return whereWords(where);
    }
    if (&open == failedStep_) return joined(whereWords(where), cannotWords(failure_->number));
    return joined(whereWords(where), "not opened: a run stops before it");
  }

  std::string appendLine(const std::string& file, const OpenForecast& forecast) {
    const std::string where = whereWords(forecast);
    const std::string untouched = matches_ == 0 ? " (a run without additions does not open it)" : "";
    if (forecast.waitsForLock) {
      return joined(where, "locked by " + holderWords(forecast.lookup) +
                               ": a run waits about ten seconds for it, then gives error " +
                               std::to_string(forecast.errorNumber) + " (" +
                               std::string(errorMeaning(forecast.errorNumber)) + ")" + untouched);
    }
    if (locklessRefusal(forecast)) {
      return joined(where, std::string(kLocklessWords) + ", so it gives error " +
                               std::to_string(forecast.errorNumber) + " (" +
                               std::string(errorMeaning(forecast.errorNumber)) + ") at once" +
                               (forecast.lookup.exists ? "" : ", the file created empty") + untouched);
    }
    if (forecast.errorNumber) return joined(where, cannotWords(forecast.errorNumber));
    noteSpellings(file, forecast);
    const std::string what = forecast.lookup.exists    ? "exists; an addition appends to it"
                             : linked(forecast.lookup) ? "missing; an addition creates it there"
                                                       : "missing; an addition creates it";
    return joined(where, what + untouched);
  }

  // The lines of SKELDARN.ERR, and those of them that are records, each
  // "Error", a number text, "on line", a number text and a line end, as
  // a run writes them; its data ends at a Ctrl-Z, as a reader's does.
  struct ErrorLogCount {
    std::size_t records = 0;
    std::size_t otherLines = 0;
    std::string last;  // the last record, without its line end
    bool cut = false;  // read no further than kErrorLogSurvey bytes
  };

  ErrorLogCount countRecords(const StringValue& name) {
    ErrorLogCount count;
    openStep(run_, 0, channel::kErrorLog, name, OpenMode::Input);
    FileChannel& channel = run_.channels.inputChannel(channel::kErrorLog);
    // A record is short: a longer line is no record, and is not kept.
    constexpr std::size_t kLongest = 32;
    std::string line;
    bool longer = false, any = false, afterReturn = false;
    auto end = [&](bool withLineEnd) {
      if (withLineEnd && !longer && isRecord(line)) {
        ++count.records;
        count.last = line;
      } else {
        ++count.otherLines;
      }
      line.clear();
      longer = any = false;
    };
    std::uint64_t offset = 0;
    for (PeekResult next; (next = run_.channels.readByte(channel)).ready != 0; ++offset) {
      // A run never reads this file: its records are counted as far as
      // a sane log goes, not through whatever the name leads to.
      if (offset == kErrorLogSurvey) {
        count.cut = true;
        break;
      }
      const std::uint8_t byte = next.byte;
      if (byte == text::kCtrlZ) break;
      any = true;
      if (byte == text::kLineFeed && afterReturn) {
        if (!longer) line.pop_back();
        end(true);
      } else if (line.size() < kLongest) {
        line += static_cast<char>(byte);
      } else {
        longer = true;
      }
      afterReturn = byte == text::kReturn;
    }
    if (any) end(false);
    closeQuietly(run_, channel::kErrorLog);
    return count;
  }

  // A number text: a blank or "-", digits, a blank.
  static bool takeNumberText(std::string_view& text) {
    if (text.empty() || (text.front() != ' ' && text.front() != '-')) return false;
    std::size_t digits = 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 1 || digits == text.size() || text[digits] != ' ') return false;
    text.remove_prefix(digits + 1);
    return true;
  }

  static bool isRecord(std::string_view line) {
    auto take = [&](std::string_view word) {
      if (!line.starts_with(word)) return false;
      line.remove_prefix(word.size());
      return true;
    };
    return take("Error ") && takeNumberText(line) && take(" on line ") && takeNumberText(line) && line.empty();
  }

  // As an activity record gives the date and the time.
  static std::string timeWords(const LocalTime& at) {
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return two(at.month) + "-" + two(at.day) + "-" + std::to_string(at.year) + " at " + two(at.hours) + ":" +
           two(at.minutes) + ":" + two(at.seconds);
  }

  // The records of earlier runs.
  std::string errorLogLine(const OpenForecast& forecast) {
    const StringValue name("SKELDARN.ERR");
    std::string where = whereWords(forecast);
    std::string what;
    if (forecast.lookup.errorCode && forecast.lookup.unsafe != UnsafePath::None) {
      // Refused whatever it holds, and not looked into.
    } else if (!forecast.lookup.exists) {
      what = forecast.errorNumber ? "missing" : "missing; a failed run creates it";
    } else if (!forecast.lookup.charDevice && !forecast.lookup.pseudoFile) {
      try {
        const ErrorLogCount count = countRecords(name);
        const std::size_t records = count.records;
        what = records == 0   ? std::string(count.otherLines ? "no record of a failed run" : "empty")
               : records == 1 ? "1 record of a failed run, " + quoted(count.last)
                              : std::to_string(records) + " records of failed runs, the last " + quoted(count.last);
        if (count.otherLines) {
          what += std::string(records ? ", and " : ", ") + plural(count.otherLines, "line", "lines") +
                  (count.otherLines == 1 ? " that is" : " that are") + " not a record";
        }
        if (count.cut) what += " in its first " + std::to_string(kErrorLogSurvey >> 20) + " MiB";
        if (records && forecast.lookup.modifiedKnown) what += " (the file last changed " + timeWords(forecast.lookup.modified) + ")";
      } catch (const RunFailure& refused) {
        what = "cannot be read (error " + std::to_string(refused.errorNumber()) + ", " +
               std::string(errorMeaning(refused.errorNumber())) + ")";
      }
      closeQuietly(run_, channel::kErrorLog);
    }
    if (forecast.errorNumber) {
      what += std::string(what.empty() ? "" : "; ") + "cannot be written (error " +
              std::to_string(forecast.errorNumber) + ", " + std::string(errorMeaning(forecast.errorNumber)) + ")";
      if (forecast.waitsForLock) what += ": " + holderWords(forecast.lookup, true) + " holds it locked";
      if (locklessRefusal(forecast)) what += ": " + std::string(kLocklessWords);
    }
    return joined(where, what);
  }

  // What the rule against paths another user steered refuses, and what
  // leaves a job open to such paths: folders others may write, files of
  // other users, a check (and so a run) with every right.
  void notePaths() {
    const RunUser user = run_.os.runUser();
    for (const LookedAt& file : looked_) noteRefusal(file, user.known);
    noteOpenFolders();
    if (user.known) noteOwners(user.id);
    if (user.privileged) warn(std::string(kPrivilegedWarning));
    const std::string folder = run_.os.workingDirectory();
    if (!folder.empty() && run_.os.isSystemFolder(folder)) {
      warn("this folder, " + quoted(folder) + ", is one of the system's own, where a task without \"Start in\" runs:"
           " a run here writes SKELDARN.ERR here; give the task its job's folder as \"Start in\"");
    }
  }

  // `numbered`: users are told by number.
  void noteRefusal(const LookedAt& file, bool numbered) {
    const OpenForecast& forecast = file.forecast;
    const NameLookup& found = forecast.lookup;
    if (!forecast.errorNumber) return;
    std::string why;
    switch (found.unsafe) {
      case UnsafePath::LinkOwner:
        // Where users have no numbers (Windows: an account is a SID), the
        // link's owner is not named.
        why = numbered ? "leads through a link owned by " + userWords(found.unsafeOwner) +
                             ", who is not root, not the user of this check and not the owner of what the link leads"
                             " to: a run refuses it"
                       : "leads through a symbolic link, junction or mount point that another account owns: a run as"
                         " an administrator or SYSTEM refuses it";
        break;
      case UnsafePath::HardLinks:
        why = "has more than one hard link, in a folder that users other than its owner (" +
              userWords(found.unsafeOwner) + ") can write";
        if (found.unsafeFolderOwner != found.unsafeOwner) {
          why += " (the folder is " + userWords(found.unsafeFolderOwner) + "'s)";
        }
        why += ": a run refuses it";
        break;
      case UnsafePath::StickyFolder:
        if (file.forWriting) {
          why = "belongs to " + userWords(found.unsafeOwner) + " in a shared sticky folder owned by " +
                userWords(found.unsafeFolderOwner) + ": a run refuses to write it";
        }
        break;
      case UnsafePath::None:
        if (file.forWriting && found.pseudoFile && forecast.errorNumber == err::kBadFileMode) {
          why = "is on a kernel pseudo file system: a run treats it as a device (error " +
                std::to_string(err::kBadFileMode) + ")";
        }
        break;
    }
    if (!why.empty()) warn(file.words + " " + why);
  }

  // Each folder others may write, with the files reached through it.
  void noteOpenFolders() {
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    for (const LookedAt& file : looked_) {
      const std::string& folder = file.forecast.lookup.folderWritableByOthers;
      if (folder.empty()) continue;
      auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
      if (it == folders.end()) it = folders.insert(folders.end(), {folder, {}});
      it->second.push_back(file.name);
    }
    for (const auto& [folder, files] : folders) {
      warn("the folder " + quoted(folder) +
           " can be written by users other than its owner: any of them can put links or files of their own in"
           " the way of " + listed(files));
    }
  }

  // The files that belong to another user than the check's, by owner. A
  // device or a kernel file is the system's own.
  void noteOwners(std::uint32_t user) {
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> owners;
    for (const LookedAt& file : looked_) {
      const NameLookup& found = file.forecast.lookup;
      if (!found.exists || !found.ownerKnown || found.owner == user || found.charDevice || found.pseudoFile) continue;
      auto it = std::find_if(owners.begin(), owners.end(), [&](const auto& o) { return o.first == found.owner; });
      if (it == owners.end()) it = owners.insert(owners.end(), {found.owner, {}});
      if (std::find(it->second.begin(), it->second.end(), file.name) == it->second.end()) it->second.push_back(file.name);
    }
    for (const auto& [owner, files] : owners) {
      warn(listed(files) + (files.size() == 1 ? " belongs to " : " belong to ") + userWords(owner) + ", not to " +
           userWords(user) + ", who runs this check");
    }
  }

  // A file system in words: its name, whether other machines reach it,
  // and what its record locks do for a run.
  static std::string groundWords(const NameLookup& found) {
    std::string words = found.fileSystem + " (";
    const bool fuse = found.fileSystem.starts_with("fuse");
    words += !found.fileSystemShared ? "local" : fuse ? "FUSE, which a run takes as shared with other machines" : "network";
    switch (found.recordLocks) {
      case RecordLocks::Unknown: break;
      case RecordLocks::Work:
        words += found.localLocksOption.empty() ? "; record locks work"
                                                : "; record locks work on this machine alone (" +
                                                      found.localLocksOption + ")";
        break;
      case RecordLocks::Refused:
        words += found.fileSystemShared ? "; record locks refused: a run appends to no file here"
                                        : "; record locks refused: a run appends here unlocked";
        break;
    }
    return words + ")";
  }

  // The file systems of the report's files: one line when they share one,
  // else one line for each with its files; and a warning for each that
  // keeps its record locks on this machine.
  std::string groundText() {
    struct Ground {
      std::uint64_t id;
      std::string words;
      std::string option;
      std::vector<std::string> files;
    };
    std::vector<Ground> grounds;
    for (const LookedAt& file : looked_) {
      const NameLookup& found = file.forecast.lookup;
      if (found.fileSystem.empty()) continue;
      std::string words = groundWords(found);
      auto it = std::find_if(grounds.begin(), grounds.end(),
                             [&](const Ground& g) { return g.id == found.fileSystemId && g.words == words; });
      if (it == grounds.end()) it = grounds.insert(grounds.end(), {found.fileSystemId, words, found.localLocksOption, {}});
      if (std::find(it->files.begin(), it->files.end(), file.name) == it->files.end()) it->files.push_back(file.name);
    }
    for (const Ground& ground : grounds) {
      if (ground.option.empty()) continue;
      warn(listed(ground.files) + (ground.files.size() == 1 ? " is" : " are") + " on a file system mounted with " +
           ground.option + ", which keeps record locks on this machine alone: runs on other machines are not kept"
           " out, and may write over this run's records");
    }
    if (grounds.empty()) return {};
    if (grounds.size() == 1) return "\nFile system: " + grounds.front().words + "\n";
    std::string text = "\nFile systems\n";
    for (const Ground& ground : grounds) text += "  " + listed(ground.files) + ": " + ground.words + "\n";
    return text;
  }

  // What the additions a run makes before it fails create.
  std::string createdWords() const {
    std::vector<std::string> created;
    for (const auto& forecast : forecasts_) {
      // Both records may go to one file.
      const NameLookup& found = forecast->lookup;
      std::string path = quoted(linked(found) ? found.target : found.path);
      if (!forecast->lookup.exists && (created.empty() || created.front() != path)) created.push_back(path);
    }
    if (created.empty()) return {};
    return " (creating " + created.front() + (created.size() > 1 ? " and " + created.back() : "") + ")";
  }

  std::string report() {
    noteValues();
    ReportText out;
    out << "skeldarn --check: what a run in this folder would do (nothing has been changed)\n\n";
    const std::string folder = run_.os.workingDirectory();
    out << "Folder: " << (folder.empty() ? std::string("the working directory cannot be found (was it removed?)")
                                         : quoted(folder))
        << "\n\n";
    out << "Files\n";
    const std::string config = fileWords(InputFile::Config), matchList = fileWords(InputFile::MatchList);
    out << "  configuration  " << config << " -> " << inputLine(InputFile::Config) << "\n";
    if (read(&RunState::sourcePath)) {
      out << "  source file    " << quoted(run_.sourcePath) << " -> " << inputLine(InputFile::Source) << "\n";
    }
    out << "  match list     " << matchList << " -> " << inputLine(InputFile::MatchList) << "\n";
    if (read(&RunState::targetListPath) && read(&RunState::activityLogPath)) {
      for (std::size_t i = 0; i < std::size(kAdditionFiles); ++i) {
        const AdditionFile& file = kAdditionFiles[i];
        OpenForecast forecast =
            forecasts_[i] ? *forecasts_[i] : run_.channels.forecastOpen(run_.*file.path, OpenMode::Append);
        out << "  " << file.label << quoted(run_.*file.path) << " -> "
            << appendLine(std::string(file.role), forecast) << "\n";
        looked_.push_back({std::string(file.role), std::string(file.role) + " " + quoted(run_.*file.path), forecast, true});
      }
    }
    const OpenForecast errorLog = run_.channels.forecastOpen(StringValue("SKELDARN.ERR"), OpenMode::Append);
    out << "  error log      SKELDARN.ERR -> " << errorLogLine(errorLog) << "\n";
    looked_.push_back({"SKELDARN.ERR", "SKELDARN.ERR", errorLog, true});
    notePaths();
    out << groundText();
    if (read(&RunState::identity)) {
      out << "\nIdentity: " << quoted(run_.identity) << " (" << plural(run_.identity.view().size(), "byte", "bytes") << ")\n";
    }
    if (scanned()) {
      out << "Match list: " << plural(lines_, "line", "lines") << ", " << matches_ << " equal to the identity: a run makes "
          << plural(matches_, "addition", "additions") << "\n";
    } else if (failedStep_ && failedStep_->action == InputStep::Action::Scan) {
      out << "Match list: a run stops at line " << lines_ + 1 << " (error " << failure_->number << "), after "
          << plural(lines_, "line", "lines") << ", " << matches_ << " equal to the identity; nothing past it is read\n";
    }
    if (!warnings_.empty()) {
      out << "\nWarnings\n";
      for (const auto& warning : warnings_) out << listedWarning(warning);
    }
    out << "\n";
    if (!failure_) {
      out << "A run would succeed: " << plural(matches_, "addition", "additions") << ", nothing in SKELDARN.ERR.\n";
      return out.text;
    }
    out << "A run would fail: ";
    if (additionsFirst_) {
      out << "it makes " << plural(additionsFirst_, "addition", "additions") << " first" << createdWords() << "; then ";
    }
    out << "it records error " << failure_->number << " (" << errorMeaning(failure_->number) << ") in SKELDARN.ERR, "
        << failure_->cause << ".\n";
    fatal_ = errorLog.errorNumber != 0;
    if (errorLog.errorNumber) {
      out << "But SKELDARN.ERR cannot be written (error " << errorLog.errorNumber << ", "
          << errorMeaning(errorLog.errorNumber) << "): the run would show a fatal report instead and record nothing.\n";
    }
    return out.text;
  }

  RunState run_;
  const InputStep* current_ = nullptr;     // the step begun last
  const InputStep* failedStep_ = nullptr;  // the step the run fails in
  std::size_t stepsDone_ = 0;              // the sequence's steps made, in order
  std::size_t lines_ = 0;
  std::size_t matches_ = 0;
  std::size_t additionsFirst_ = 0;  // made before the failure
  std::size_t nearMisses_ = 0;
  std::pair<std::size_t, std::string> firstNearMiss_;
  std::optional<OpenForecast> forecasts_[std::size(kAdditionFiles)];  // of each addition file, in its order
  std::vector<LookedAt> looked_;  // the report's files, in its order
  std::vector<std::string> warnings_;
  std::optional<Failure> failure_;
  bool fatal_ = false;  // a run could record nothing, and shows the fatal report
  std::optional<std::uint64_t> readTo_[std::size(kInputFiles)];  // by InputFile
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
