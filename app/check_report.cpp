/*
 * Words the report from facts already gathered, or, for failureCause, only the phrase that tells
 * where a run would fail. One ReportWriter takes the CheckFacts by reference and builds the text
 * in the report's order. As it words the lines on files it also fills two lists: looked_, the
 * files named so far with their forecasts, and warnings_. notePaths and groundText read looked_,
 * so they come after the last file is added; the warnings are put out after both, as both add to
 * them. The free functions at the top turn one forecast, lookup or number into words and keep no
 * state.
 */
#include "app/check_report.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "app/check_text.h"
#include "app/error_meaning.h"
#include "app/field_words.h"
#include "app/fixed_names.h"
#include "app/shown_value.h"
#include "platform/wait_times.h"

namespace skeldarn {

namespace {

#ifdef _WIN32
constexpr std::string_view kPrivilegedWarning =
    "this check runs as an administrator: a job should run as a user of its own, who owns its folder and files";
#else
constexpr std::string_view kPrivilegedWarning =
    "this check runs as root: a job should run as a user of its own, who owns its folder and files";
#endif

// An append refused at once, as its file system, shared with other
// machines, keeps no record locks.
constexpr std::string_view kLocklessWords =
    "its file system, shared with other machines, keeps no record locks: a run refuses to append unlocked there";

// The report's column for each file the sequence reads, by InputFile.
constexpr std::string_view kInputLabels[] = {"configuration  ", "source file    ", "match list     "};
// Checks the count alone. The order must follow InputFile by hand, as render uses one index for
// both arrays.
static_assert(std::size(kInputLabels) == std::size(kInputFiles));

// A file the report names, with what a run's open of it would meet.
struct LookedAt {
  std::string name;   // short: SKELDARN.CFG, the source file, the target list
  std::string words;  // as a warning names it
  OpenForecast forecast;
  // Set for the addition files and the error log. noteRefusal words a sticky folder or a kernel
  // file only for these, so a file that is merely read gets no such warning.
  bool forWriting = false;
};

// Counts spaces only, not tabs: "LIST  " gives 2, and a value of nothing but spaces gives its
// whole length. The count is tested against the size first, so an empty value gives 0 and is never
// indexed.
std::size_t trailingBlanks(std::string_view value) {
  std::size_t count = 0;
  while (count < value.size() && value[value.size() - 1 - count] == ' ') ++count;
  return count;
}

// Either byte alone is enough, not just the pair, since a quoted field can take in a bare line
// feed as well.
bool holdsLineEnd(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

std::string userWords(std::uint32_t id) { return "user " + std::to_string(id); }

// Gives the element of kInputSteps itself, not a copy: made works out a step's index from its
// address, and inputLine compares that address with the failed step's.
const InputStep& openStepOf(InputFile file) {
  for (const InputStep& step : kInputSteps) {
    if (isStep(step, InputStep::Action::Open, file)) return step;
  }
  std::terminate();  // every file the sequence reads it opens
}

// Who holds a file locked, as far as the system tells; `beforeVerb` when a
// verb follows.
std::string holderWords(const NameLookup& lookup, bool beforeVerb = false) {
  // Without a pid the words are "another process" and take no comma, even before a verb. With pid
  // 412 and user 1000 known they become "another process, pid 412 of user 1000", and `beforeVerb`
  // closes them with a comma so that "holds it locked" can follow.
  if (lookup.lockHolder <= 0) return "another process";
  std::string words = "another process, pid " + std::to_string(lookup.lockHolder);
  if (lookup.lockHolderUserKnown) words += " of " + userWords(lookup.lockHolderUser);
  return beforeVerb ? words + "," : words;
}

// Other causes can give the same error number, so the shared file system and its refused locks
// must be there too. A forecast that waits for a lock is left out: it is worded as a lock somebody
// holds, and the two wordings never appear together.
bool locklessRefusal(const OpenForecast& forecast) {
  const NameLookup& found = forecast.lookup;
  return !forecast.waitsForLock && forecast.errorNumber == err::kWriteProtected && found.fileSystemShared &&
         found.recordLocks == RecordLocks::Refused;
}

// A suffix for a sentence that already names the file, with its own leading space. It is empty
// when locks have no part in the failure, so cause can add it unconditionally.
std::string lockWords(const OpenForecast& forecast) {
  if (locklessRefusal(forecast)) return " (" + std::string(kLocklessWords) + ")";
  if (!forecast.waitsForLock) return {};
  return " (" + holderWords(forecast.lookup, true) + " holds it locked: a run waits " + aboutWords(kLockWait) +
         " for it first)";
}

// A target equal to the path counts as no link, so the same path is not shown twice.
bool linked(const NameLookup& found) { return !found.target.empty() && found.target != found.path; }

// Where a name leads, and where its links lead on from there. A name the
// rule against steered paths refuses was found all the same: where it
// leads is what the operator must see.
std::string whereWords(const OpenForecast& forecast) {
  if (forecast.deviceName) return "a device name";
  const NameLookup& found = forecast.lookup;
  // An empty answer is expected here: joined then leaves out the colon.
  if ((found.errorCode && found.unsafe == UnsafePath::None) || found.path.empty()) return {};
  std::string where = quoted(found.path);
  if (linked(found)) where += ", linked to " + quoted(found.target);
  return where;
}

std::string errorWords(std::int16_t number) {
  return "error " + std::to_string(number) + ", " + std::string(errorMeaning(number));
}

std::string cannotWords(std::int16_t number) { return "cannot be opened (" + errorWords(number) + ")"; }

// With a place known, "X" and "Y" give "X: Y"; without one, "Y" stands alone.
std::string joined(const std::string& where, const std::string& what) {
  return where + (where.empty() ? "" : ": ") + what;
}

// As an activity record gives the date and the time.
std::string timeWords(const LocalTime& at) {
  // Pads to two digits, so 9 March at 7:05 reads "03-09-" and the year, then "at 07:05:" and the
  // seconds. The year is not padded.
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return two(at.month) + "-" + two(at.day) + "-" + std::to_string(at.year) + " at " + two(at.hours) + ":" +
         two(at.minutes) + ":" + two(at.seconds);
}

// A file system in words: its name, whether other machines reach it, and
// what its record locks do for a run.
std::string groundWords(const NameLookup& found) {
  std::string words = found.fileSystem + " (";
  const bool fuse = found.fileSystem.starts_with("fuse");
  // Whether it is shared is asked first: a file system whose name starts with "fuse" but which is
  // not marked shared is still called local.
  words += !found.fileSystemShared ? "local" : fuse ? "FUSE, which a run takes as shared with other machines" : "network";
  // Unknown adds nothing, so the words claim something of locks only where their state was found.
  // For refused locks the sharing decides: on a shared file system the append is refused, on a
  // local one it goes on unlocked.
  switch (found.recordLocks) {
    case RecordLocks::Unknown: break;
    case RecordLocks::Work:
      words += found.localLocksOption.empty()
                   ? "; record locks work"
                   : "; record locks work on this machine alone (" + found.localLocksOption + ")";
      break;
    case RecordLocks::Refused:
      words += found.fileSystemShared ? "; record locks refused: a run appends to no file here"
                                      : "; record locks refused: a run appends here unlocked";
      break;
  }
  return words + ")";
}

// Items grouped by a key, each group in the order its key first came, each
// item once in its group.
template <class Key>
struct Grouped {
  std::vector<std::pair<Key, std::vector<std::string>>> groups;
  void add(const Key& key, const std::string& item) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    // An insertion may move the vector's storage, so the iterator is taken anew from what insert
    // returns; the old one must not be used after it.
    if (it == groups.end()) it = groups.insert(groups.end(), {key, {}});
    if (std::find(it->second.begin(), it->second.end(), item) == it->second.end()) it->second.push_back(item);
  }
};

// Serves for one render: looked_ and warnings_ are only added to, so a second call would repeat
// warnings and files. cause reads nothing but the facts and needs no render before it.
class ReportWriter {
 public:
  explicit ReportWriter(const CheckFacts& facts) : facts_(facts) {}

  // Needs facts without an internal failure. gatherCheckFacts returns early after one, before any
  // forecast is made, and inputLine takes the forecast of each file listed without testing for it.
  std::string render() {
    // These two go first so that warnings on the files' contents stand ahead of those on
    // spellings, paths and file systems, which are added further down. The order of the calls is
    // the order in the report.
    noteSurveys();
    noteValues();
    ReportText out;
    out << "skeldarn --check: what a run in this folder would do (nothing has been changed)\n\n";
    out << "Folder: "
        << (facts_.folder.empty() ? std::string("the working directory cannot be found (was it removed?)")
                                  : quoted(facts_.folder))
        << "\n\n";
    out << "Files\n";
    for (std::size_t i = 0; i < std::size(kInputFiles); ++i) {
      const InputFileRole& role = kInputFiles[i];
      // The same condition under which forecastInputs leaves the forecast out. If one changes, the
      // other must too, or inputLine would read an empty optional.
      if (role.namedBy && !facts_.read(role.namedBy)) continue;
      const auto file = static_cast<InputFile>(i);
      out << "  " << kInputLabels[i] << (role.namedBy ? quoted(facts_.value(role.namedBy)) : fileWords(file))
          << " -> " << inputLine(file) << "\n";
    }
    for (std::size_t i = 0; i < std::size(kAdditionFiles); ++i) {
      // The forecasts are there for all of the addition files or for none: the gatherer makes them
      // only once every path has been read.
      if (!facts_.additions[i]) continue;
      const AdditionFile& file = kAdditionFiles[i];
      const OpenForecast& forecast = *facts_.additions[i];
      const std::string path = quoted(facts_.value(file.path));
      out << "  " << file.label << path << " -> " << appendLine(std::string(file.role), forecast) << "\n";
      looked_.push_back({std::string(file.role), std::string(file.role) + " " + path, forecast, true});
    }
    const OpenForecast& errorLog = facts_.errorLog.forecast;
    const std::string errorLogName(fixedName::kErrorLog);
    out << "  error log      " << errorLogName << " -> " << errorLogLine() << "\n";
    looked_.push_back({errorLogName, errorLogName, errorLog, true});
    // Must follow the last push to looked_; a file added later would get no warning on its links,
    // folder or owner.
    notePaths();
    // Returns its lines and also adds warnings on lock options, so it has to run before the list
    // of warnings is written below.
    out << groundText();
    if (facts_.read(&RunState::identity)) {
      const StringValue& identity = facts_.value(&RunState::identity);
      out << "\nIdentity: " << quoted(identity) << " (" << plural(identity.view().size(), "byte", "bytes") << ")\n";
    }
    const InputStep* failed = facts_.failedStep();
    // True only when the reading sequence got through its scan, so the number of lines is that of
    // the whole match list. A run that failed before its scan gets no match list line at all.
    if (facts_.scanned()) {
      out << "Match list: " << plural(facts_.lines, "line", "lines") << ", " << facts_.matches
          << " equal to the identity: a run makes " << plural(facts_.matches, "addition", "additions") << "\n";
    } else if (failed && failed->action == InputStep::Action::Scan) {
      out << "Match list: a run stops at line " << facts_.lines + 1 << " (error " << facts_.failure->number
          << "), after " << plural(facts_.lines, "line", "lines") << ", " << facts_.matches
          << " equal to the identity; nothing past it is read\n";
    }
    if (!warnings_.empty()) {
      out << "\nWarnings\n";
      for (const auto& warning : warnings_) out << listedWarning(warning);
    }
    out << "\n";
    if (!facts_.failure) {
      out << "A run would succeed: " << plural(facts_.matches, "addition", "additions") << ", nothing in SKELDARN.ERR.\n";
      return out.text;
    }
    const std::int16_t number = facts_.failure->number;
    out << "A run would fail: ";
    // Not zero only when the sequence fails within its scan, after lines that were already equal,
    // and no failure of an addition was foreseen. Those additions stay made, so they are told of
    // before the error.
    if (facts_.additionsFirst) {
      out << "it makes " << plural(facts_.additionsFirst, "addition", "additions") << " first" << createdWords()
          << "; then ";
    }
    out << "it records error " << number << " (" << errorMeaning(number) << ") in SKELDARN.ERR, " << cause()
        << ".\n";
    // The record promised just above is itself an append, which can fail on its own; its forecast
    // decides whether the promise holds.
    if (errorLog.errorNumber) {
      out << "But SKELDARN.ERR cannot be written (" << errorWords(errorLog.errorNumber)
          << "): the run would show a fatal report instead and record nothing.\n";
    }
    return out.text;
  }

  // Needs a failure in the facts, as it takes it without a test. The phrase has no full stop, so
  // that a caller can set it inside a sentence.
  std::string cause() const {
    const FailureFacts& failure = *facts_.failure;
    switch (failure.kind) {
      case FailureFacts::Kind::Input: return causeOf(*facts_.failedStep());
      case FailureFacts::Kind::IdentityTooLong:
        return "at the first addition: the identity is longer than " + std::to_string(kLongestIdentity) +
               " bytes, too long for its activity line (nothing is added)";
      case FailureFacts::Kind::AdditionOpen: {
        // addIdentity writes and closes one file before it opens the next. With index 1 failing,
        // the record of index 0 is therefore already in its file, and the words say so; with index
        // 0 failing, nothing has been written.
        const std::size_t i = failure.additionFile;
        const AdditionFile& file = kAdditionFiles[i];
        return "opening " + std::string(file.role) + " " + quoted(facts_.value(file.path)) + ", " +
               namedByWords(file.path) + ", for the first addition" +
               (i > 0 ? " (" + std::string(kAdditionFiles[0].role) + " record is written first)" : "") +
               lockWords(*facts_.additions[i]);
      }
    }
    return {};
  }

 private:
  void warn(std::string text) { warnings_.push_back(std::move(text)); }

  // A file as the report names it; the source file with its name when
  // `withName`.
  std::string fileWords(InputFile file, bool withName = true) const {
    // For a file named by a field, `withName` is of use only once that field has been read: before
    // that the stored value is empty and the name would show as an empty one. A fixed name ignores
    // `withName`.
    const InputFileRole& role = roleOf(file);
    if (!role.namedBy) return std::string(role.fixedName);
    // Of the files read, only the source file is named by a field.
    std::string words = "the source file";
    if (withName) words += " " + quoted(facts_.value(role.namedBy));
    return words;
  }

  std::string fieldWords(const InputStep& field, bool withName = true) const {
    return fieldOfFileWords(field, fileWords(field.file, withName));
  }

  // Takes the fixed name of the file the field stands in, so it serves only for values read from a
  // file that has one.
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
      case InputStep::Action::Scan:
        return "reading line " + std::to_string(facts_.lines + 1) + " of " + fileWords(step.file);
    }
    return {};
  }

  // What the bytes of the files the sequence opens hide, file by file.
  void noteSurveys() {
    for (std::size_t i = 0; i < std::size(kInputFiles); ++i) {
      const std::optional<ByteSurvey>& survey = facts_.inputs[i].survey;
      // No survey means the file was not looked into, which is not the same as finding nothing, so
      // no warning is made from it.
      if (!survey) continue;
      const auto which = static_cast<InputFile>(i);
      const std::string file = fileWords(which);
      if (survey->byteOrderMark) noteByteOrderMark(file, which);
      if (std::size_t count = survey->bareLineFeeds) noteBareLineFeeds(file, which, count);
      noteCtrlZ(file, *survey);
    }
  }

  // The same byte does different harm by the way a file is read. Read by fields, a bare line feed
  // outside quotes is dropped and two lines join into one field. Read by lines, it stays as data
  // and the line runs on to the next true line end, so it can equal only an identity that holds a
  // line feed too. If the identity was never read, its stored value is empty and counts as having
  // none.
  void noteBareLineFeeds(const std::string& file, InputFile which, std::size_t count) {
    const bool byLines = readByLines(which);
    const bool identityHasOne = facts_.value(&RunState::identity).view().find('\n') != std::string_view::npos;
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

  // A Ctrl-Z followed by nothing, or only by more of them and line ends, hides no data and is
  // passed over in silence. The position counts from 0, so a Ctrl-Z that is the file's first byte
  // is told as byte 0. Where the survey was cut, the number of bytes is only the least there are,
  // hence "and more".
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
      // The mark lands in the field read first, so the search stops at the first field step of
      // this file in kInputSteps. The field is worded without the file's name, as the warning
      // already begins with it.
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

  void noteValues() {
    for (const InputStep& field : kInputSteps) {
      // A field the sequence did not reach has an empty stored value; testing it would say nothing
      // of the file.
      if (field.action != InputStep::Action::ReadField || !facts_.made(field)) continue;
      const std::string what = fieldWords(field, false);
      std::string_view value = facts_.value(field.value).view();
      if (holdsLineEnd(value)) {
        warn(what + " holds a line end: a quoted field runs on to the next quote, over line"
             " ends, so a quote that is not closed on its line swallows what follows");
      }
      // Fields for which purposeOf has no words are left out: blanks at their end get no warning.
      // For the others the blanks count, as a name in the configuration is used with them and the
      // match is exact. "HERON " with one blank at its end is not equal to a line "HERON".
      if (std::size_t blanks = trailingBlanks(value); blanks && !purposeOf(field.value).empty()) {
        warn(what + " ends in " + plural(blanks, "blank", "blanks") +
             (field.file == InputFile::Config ? " (blanks before a comma or a line end stay in the field), part of the name"
                                              : ", which an equal line must end in too"));
      }
    }
    const std::string matchList = fileWords(InputFile::MatchList);
    // With the identity "HERON 7", the lines "heron 7" and " HERON 7" are both counted here and
    // neither makes an addition. One such line gets a sentence of its own; for more, the number is
    // given and only the first is quoted.
    if (facts_.nearMisses == 1) {
      warn("1 line of " + matchList + " differs from the identity only in case or in blanks at" +
           " either end, and so is not equal: line " + std::to_string(facts_.firstNearMissLine) + ", " +
           quoted(facts_.firstNearMiss));
    } else if (facts_.nearMisses > 1) {
      warn(plural(facts_.nearMisses, "line", "lines") + " of " + matchList + " differ from the identity only in case or in" +
           " blanks at either end, and so are not equal; the first is line " +
           std::to_string(facts_.firstNearMissLine) + ": " + quoted(facts_.firstNearMiss));
    }
  }

  // A name a run finds among entries that differ only in case.
  void noteSpellings(const std::string& file, const OpenForecast& forecast) {
    // The count leaves out the entry the run takes, so 2 others are told as 3 entries.
    if (std::uint16_t others = forecast.lookup.otherSpellings) {
      warn(file + " matches " + std::to_string(others + 1) + " entries that differ only in case; a run takes " +
           quoted(forecast.lookup.path) + " and never touches the " + (others == 1 ? "other" : "others"));
    }
  }

  // What the run's own open of a file it reads met, where the name leads.
  std::string inputLine(InputFile file) {
    const InputStep& open = openStepOf(file);
    const OpenForecast& where = *facts_.inputs[static_cast<std::size_t>(file)].forecast;
    // Added before the outcome is looked at, so that a file which cannot be opened, or is not
    // reached, still has its path, owner and file system examined.
    looked_.push_back({fileWords(file, false), fileWords(file), where, false});
    if (facts_.made(open)) {
      noteSpellings(fileWords(file), where);
      // A lock held by another delays a read but does not stop it, unlike an append, for which
      // appendLine gives an error after the same wait.
      if (where.waitsForLock) {
        return joined(whereWords(where), "locked by " + holderWords(where.lookup) + ": a run waits " +
                                             aboutWords(kLockWait) + " for it, then reads it all the same");
      }
      return whereWords(where);
    }
    // Both are elements of kInputSteps, so equal addresses mean the same step. The number is still
    // this open's own: a foreseen failure of an addition replaces it only when the sequence failed
    // in its scan.
    if (&open == facts_.failedStep()) return joined(whereWords(where), cannotWords(facts_.failure->number));
    // Neither made nor failed: the sequence stopped at an earlier step.
    return joined(whereWords(where), "not opened: a run stops before it");
  }

  std::string appendLine(const std::string& file, const OpenForecast& forecast) {
    const std::string where = whereWords(forecast);
    // Without a matching line no addition is made and the file is never opened, so what the
    // forecast says would not be met in this run. The note goes on each outcome below but the
    // plain refusal.
    const std::string untouched = facts_.matches == 0 ? " (a run without additions does not open it)" : "";
    if (forecast.waitsForLock) {
      return joined(where, "locked by " + holderWords(forecast.lookup) + ": a run waits " + aboutWords(kLockWait) +
                               " for it, then gives error " + std::to_string(forecast.errorNumber) + " (" +
                               std::string(errorMeaning(forecast.errorNumber)) + ")" + untouched);
    }
    // Has to come before the general test for an error, which this case would also pass, and which
    // would lose the reason and the note that a missing file is left behind empty.
    if (locklessRefusal(forecast)) {
      return joined(where, std::string(kLocklessWords) + ", so it gives error " +
                               std::to_string(forecast.errorNumber) + " (" +
                               std::string(errorMeaning(forecast.errorNumber)) + ") at once" +
                               (forecast.lookup.exists ? "" : ", the file created empty") + untouched);
    }
    if (forecast.errorNumber) return joined(where, cannotWords(forecast.errorNumber));
    noteSpellings(file, forecast);
    // A missing file behind a link is created where the link leads, not at the name itself;
    // "there" refers to the target whereWords has just shown.
    const std::string what = forecast.lookup.exists    ? "exists; an addition appends to it"
                             : linked(forecast.lookup) ? "missing; an addition creates it there"
                                                       : "missing; an addition creates it";
    return joined(where, what + untouched);
  }

  // The records of earlier runs.
  std::string errorLogLine() const {
    const ErrorLogFacts& log = facts_.errorLog;
    const OpenForecast& forecast = log.forecast;
    std::string what;
    if (forecast.lookup.errorCode && forecast.lookup.unsafe != UnsafePath::None) {
      // Refused whatever it holds, and not looked into.
    } else if (!forecast.lookup.exists) {
      what = forecast.errorNumber ? "missing" : "missing; a failed run creates it";
    } else if (log.readError) {
      // lookedInto is set before the reading starts and stays set when it fails, so the read error
      // must be asked for first; otherwise counts from an unfinished reading would be shown as the
      // file's content.
      what = "cannot be read (" + errorWords(log.readError) + ")";
    } else if (log.lookedInto) {
      const ErrorLogCount& count = log.count;
      const std::size_t records = count.records;
      // Three cases by the number of records. With none and 3 other lines the whole reads "no
      // record of a failed run, 3 lines that are not a record"; with 2 and 1 it gives both counts
      // and quotes the last record.
      what = records == 0   ? std::string(count.otherLines ? "no record of a failed run" : "empty")
             : records == 1 ? "1 record of a failed run, " + quoted(count.last)
                            : std::to_string(records) + " records of failed runs, the last " + quoted(count.last);
      if (count.otherLines) {
        what += std::string(records ? ", and " : ", ") + plural(count.otherLines, "line", "lines") +
                (count.otherLines == 1 ? " that is" : " that are") + " not a record";
      }
      // The limit is shifted down to whole MiB, 1 << 20 giving 1. A limit that is not a multiple
      // of that would be told too small.
      if (count.cut) what += " in its first " + std::to_string(kErrorLogSurvey >> 20) + " MiB";
      if (records && forecast.lookup.modifiedKnown) {
        what += " (the file last changed " + timeWords(forecast.lookup.modified) + ")";
      }
    }
    // Reading and appending are told separately: a log whose records can be read may still refuse
    // the append, and both parts then stand in one line with a semicolon between.
    if (forecast.errorNumber) {
      what += std::string(what.empty() ? "" : "; ") + "cannot be written (" + errorWords(forecast.errorNumber) + ")";
      if (forecast.waitsForLock) what += ": " + holderWords(forecast.lookup, true) + " holds it locked";
      if (locklessRefusal(forecast)) what += ": " + std::string(kLocklessWords);
    }
    return joined(whereWords(forecast), what);
  }

  // What the rule against paths another user steered refuses, and what
  // leaves a job open to such paths: folders others may write, files of
  // other users, a check (and so a run) with every right.
  void notePaths() {
    const RunUser& user = facts_.user;
    // Runs even when the user is not known, only with other words; noteOwners has nothing to
    // compare with then and is left out.
    for (const LookedAt& file : looked_) noteRefusal(file, user.known);
    noteOpenFolders();
    if (user.known) noteOwners(user.id);
    if (user.privileged) warn(std::string(kPrivilegedWarning));
    if (facts_.systemFolder) {
      warn("this folder, " + quoted(facts_.folder) + ", is one of the system's own, where a task without \"Start in\""
           " runs: a run here writes SKELDARN.ERR here; give the task its job's folder as \"Start in\"");
    }
  }

  // `numbered`: users are told by number.
  void noteRefusal(const LookedAt& file, bool numbered) {
    const OpenForecast& forecast = file.forecast;
    const NameLookup& found = forecast.lookup;
    // A finding in `unsafe` alone is no refusal: without an error the run opens the file, so
    // nothing is said.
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
        // The folder's owner is named only when it is not the file's owner, who has been named
        // already.
        if (found.unsafeFolderOwner != found.unsafeOwner) {
          why += " (the folder is " + userWords(found.unsafeFolderOwner) + "'s)";
        }
        why += ": a run refuses it";
        break;
      case UnsafePath::StickyFolder:
        // For a file that is only read `why` stays empty, and so no warning is made at the end.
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
    // Grouping gives one warning for each folder with its files together. The folder is reported
    // whether or not the open succeeds, as it concerns what others could put there later.
    Grouped<std::string> folders;
    for (const LookedAt& file : looked_) {
      const std::string& folder = file.forecast.lookup.folderWritableByOthers;
      if (!folder.empty()) folders.add(folder, file.name);
    }
    for (const auto& [folder, files] : folders.groups) {
      warn("the folder " + quoted(folder) +
           " can be written by users other than its owner: any of them can put links or files of their own in"
           " the way of " + listed(files));
    }
  }

  // The files that belong to another user than the check's, by owner. A
  // device or a kernel file is the system's own.
  void noteOwners(std::uint32_t user) {
    Grouped<std::uint32_t> owners;
    for (const LookedAt& file : looked_) {
      const NameLookup& found = file.forecast.lookup;
      // A missing file has no owner to compare, and an owner the lookup could not tell must not be
      // taken for a stranger.
      if (!found.exists || !found.ownerKnown || found.owner == user || found.charDevice || found.pseudoFile) continue;
      owners.add(found.owner, file.name);
    }
    for (const auto& [owner, files] : owners.groups) {
      warn(listed(files) + (files.size() == 1 ? " belongs to " : " belong to ") + userWords(owner) + ", not to " +
           userWords(user) + ", who runs this check");
    }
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
      // The id alone is not enough: files on one file system may differ in what was found of their
      // locks, and then need lines of their own. The words alone are not enough either, as two
      // separate mounts may be described alike.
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
    // With one file system for all that were found, the files are not listed; their names are
    // needed only to tell several apart.
    if (grounds.size() == 1) return "\nFile system: " + grounds.front().words + "\n";
    std::string text = "\nFile systems\n";
    for (const Ground& ground : grounds) text += "  " + listed(ground.files) + ": " + ground.words + "\n";
    return text;
  }

  // What the additions a run makes before it fails create.
  std::string createdWords() const {
    // Called only when additions come before the failure, and then every forecast has been made,
    // so they are taken without a test.
    std::vector<std::string> created;
    for (const auto& forecast : facts_.additions) {
      // Records of several kinds may go to one file.
      const NameLookup& found = forecast->lookup;
      // For a link the target is what gets created, so that is the path compared. Two records that
      // go to one missing file, directly or through a link, name it once.
      std::string path = quoted(linked(found) ? found.target : found.path);
      if (!found.exists && std::find(created.begin(), created.end(), path) == created.end()) created.push_back(path);
    }
    if (created.empty()) return {};
    return " (creating " + listed(created) + ")";
  }

  // Not a copy: the facts must outlive the writer.
  const CheckFacts& facts_;
  std::vector<LookedAt> looked_;  // the report's files, in its order
  std::vector<std::string> warnings_;
};

}  // namespace

std::string renderCheckReport(const CheckFacts& facts) { return ReportWriter(facts).render(); }

// Asks only for a failure in the facts, no forecast of the inputs, so it also serves after an
// internal failure, when the full report cannot be made.
std::string failureCause(const CheckFacts& facts) { return ReportWriter(facts).cause(); }

}  // namespace skeldarn
