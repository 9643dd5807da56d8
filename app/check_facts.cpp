#include "app/check_facts.h"

#include <string_view>

#include "app/channel_plan.h"
#include "app/error_trap.h"
#include "app/fixed_names.h"
#include "app/run_steps.h"
#include "fileio/equal_line_scan.h"
#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"
#include "platform/name_rules.h"

namespace skeldarn {

bool CheckFacts::scanned() const {
  for (const InputStep& step : kInputSteps) {
    if (step.action == InputStep::Action::Scan && !made(step)) return false;
  }
  return true;
}

namespace {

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

constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Closes the channel; a failure to close changes nothing of what was read.
void closeQuietly(RunState& run, std::int16_t number) {
  try {
    run.channels.closeChannel(number);
  } catch (const RunFailure&) {
  }
}

// Hands `each(byte, offset)` the bytes of a channel from where it stands,
// until it answers false or `limit` bytes are taken; true when more bytes
// lay beyond the limit.
template <class Each>
bool eachByte(ChannelTable& channels, FileChannel& channel, std::optional<std::uint64_t> limit, Each each) {
  std::uint64_t offset = 0;
  for (PeekResult next; (next = channels.readByte(channel)).ready != 0; ++offset) {
    if (limit && offset == *limit) return true;
    if (!each(next.byte, offset)) break;
  }
  return false;
}

// The bytes of a disk file's channel, taken one by one from where it
// stands, no further than `limit` bytes, the most a run takes of the file;
// a quoted field (`byFields`) keeps its line feeds.
ByteSurvey surveyChannel(ChannelTable& channels, FileChannel& channel, std::optional<std::uint64_t> limit,
                         bool byFields) {
  ByteSurvey survey;
  std::uint64_t taken = 0;
  bool afterReturn = false, quoted = false, fieldStart = true;
  survey.cut = eachByte(channels, channel, limit, [&](std::uint8_t byte, std::uint64_t offset) {
    taken = offset + 1;
    if (offset < std::size(kByteOrderMark)) {
      survey.byteOrderMark = byte == kByteOrderMark[offset] && (offset == 0 || survey.byteOrderMark);
    }
    if (byte == text::kLineFeed && !afterReturn && !quoted) ++survey.bareLineFeeds;
    afterReturn = byte == text::kReturn;
    if (byFields && !survey.ctrlZAt) {
      // After a closing quote, whatever is not a separator starts the next
      // field.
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
    return true;
  });
  if (taken < std::size(kByteOrderMark)) survey.byteOrderMark = false;
  return survey;
}

// A disk file's channel, or none: a device's input is not for looking at
// twice.
FileChannel* diskChannel(RunState& run, std::int16_t number) {
  FileChannel* channel = run.channels.findChannel(number);
  return channel && channel->hasHandle() && channel->kind == ChannelKind::DiskFile ? channel : nullptr;
}

// A file the run's channel does not hold open: opened for the survey alone.
std::optional<ByteSurvey> surveyByOpening(RunState& run, std::int16_t number, const StringValue& name,
                                          std::optional<std::uint64_t> limit, bool byFields) {
  std::optional<ByteSurvey> survey;
  try {
    openStep(run, 0, number, name, OpenMode::Input);
    if (FileChannel* channel = diskChannel(run, number)) survey = surveyChannel(run.channels, *channel, limit, byFields);
  } catch (const RunFailure&) {
    survey.reset();
  }
  closeQuietly(run, number);
  return survey;
}

// A number text: a blank or "-", digits, a blank.
bool takeNumberText(std::string_view& text) {
  if (text.empty() || (text.front() != ' ' && text.front() != '-')) return false;
  std::size_t digits = 1;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 1 || digits == text.size() || text[digits] != ' ') return false;
  text.remove_prefix(digits + 1);
  return true;
}

bool isRecord(std::string_view line) {
  auto take = [&](std::string_view word) {
    if (!line.starts_with(word)) return false;
    line.remove_prefix(word.size());
    return true;
  };
  return take(recordText::kErrorWord) && takeNumberText(line) && take(recordText::kOnLineText) && takeNumberText(line) &&
         line.empty();
}

ErrorLogCount countRecords(RunState& run, const StringValue& name) {
  ErrorLogCount count;
  openStep(run, 0, channel::kErrorLog, name, OpenMode::Input);
  FileChannel& channel = run.channels.inputChannel(channel::kErrorLog);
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
  // A run never reads this file: its records are counted as far as a sane
  // log goes, not through whatever the name leads to.
  count.cut = eachByte(run.channels, channel, kErrorLogSurvey, [&](std::uint8_t byte, std::uint64_t) {
    if (byte == text::kCtrlZ) return false;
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
    return true;
  });
  if (any) end(false);
  closeQuietly(run, channel::kErrorLog);
  return count;
}

std::size_t stepIndex(const InputStep& step) { return static_cast<std::size_t>(&step - kInputSteps); }

// The run's reading, watched as it goes: additions are counted instead of
// made. Then what the run's reading could not tell.
class FactGatherer final : LineSight {
 public:
  explicit FactGatherer(OsInterface& os) : run_(os) {}

  CheckFacts gather() && {
    try {
      readInputs(run_, *this);
    } catch (const RunFailure& failure) {
      facts_.failure = FailureFacts{FailureFacts::Kind::Input, failure.errorNumber()};
      facts_.failedStepIndex = stepIndex(*current_);
      noteReadTo(current_->file);
    }
    keepValues();
    if (facts_.internalFailure()) {
      closeAllQuietly();
      return std::move(facts_);
    }
    surveyHeldOpen();
    closeAllQuietly();
    surveyAll();
    forecastAdditions();
    forecastInputs();
    lookAtErrorLog();
    facts_.user = run_.os.runUser();
    facts_.folder = run_.os.workingDirectory();
    facts_.systemFolder = !facts_.folder.empty() && run_.os.isSystemFolder(facts_.folder);
    return std::move(facts_);
  }

  // The reading sequence's observer.
  void begin(const InputStep& step) {
    current_ = &step;
    if (step.action == InputStep::Action::Close) noteReadTo(step.file);
  }
  void done(const InputStep& step) {
    ++facts_.stepsDone;
    if (step.action == InputStep::Action::Scan) noteReadTo(step.file);
  }
  LineSight& lineSight() { return *this; }
  void equalLine() { ++facts_.matches; }

 private:
  void line(std::string_view bytes, bool equal) override {
    ++facts_.lines;
    if (!equal && nearlyEqual(bytes, run_.identity.view()) && facts_.nearMisses++ == 0) {
      facts_.firstNearMissLine = facts_.lines;
      facts_.firstNearMiss = std::string(bytes);
    }
  }

  // How much of the file a run takes from the system, its last read
  // included: the survey looks no further.
  void noteReadTo(InputFile file) {
    if (const FileChannel* channel = run_.channels.findChannel(roleOf(file).channel)) {
      readTo_[static_cast<std::size_t>(file)] = channel->buffer.endOffset();
    }
  }

  // The files the run still holds open once its reading ends (the match
  // list, or the file it failed in), surveyed through the run's own
  // channel, read again from the start: not opened a second time, nor a
  // lock on them waited for again. After the run's last request, so that
  // the check asks what the run asks, in its order, up to there.
  void surveyHeldOpen() {
    for (std::size_t i = 0; i < std::size(kInputFiles); ++i) {
      const std::int16_t number = kInputFiles[i].channel;
      if (!run_.channels.findChannel(number)) continue;
      surveyed_[i] = true;
      FileChannel* channel = diskChannel(run_, number);
      if (!channel) continue;
      try {
        run_.channels.rewindInput(*channel);
        facts_.inputs[i].survey =
            surveyChannel(run_.channels, *channel, readTo_[i], !readByLines(static_cast<InputFile>(i)));
      } catch (const RunFailure&) {
      }
    }
  }

  void keepValues() {
    for (const InputStep& step : kInputSteps) {
      if (step.action == InputStep::Action::ReadField && facts_.made(step)) {
        facts_.values[stepIndex(step)] = run_.*step.value;
      }
    }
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

  // Every file the sequence opens and the run's channel did not show: one
  // of a fixed name whatever came before, one named by a field only once
  // the run has opened it.
  void surveyAll() {
    for (const InputStep& step : kInputSteps) {
      if (step.action != InputStep::Action::Open) continue;
      const auto i = static_cast<std::size_t>(step.file);
      const InputFileRole& role = roleOf(step.file);
      if (surveyed_[i] || (role.namedBy && !facts_.made(step))) continue;
      // A file the run never opens is looked at no further than its start.
      const std::optional<std::uint64_t> limit =
          facts_.made(step) ? readTo_[i] : std::optional<std::uint64_t>(kUnopenedSurvey);
      facts_.inputs[i].survey = surveyByOpening(run_, role.channel, nameOf(role), limit, !readByLines(step.file));
    }
  }

  StringValue nameOf(const InputFileRole& role) const {
    return role.namedBy ? run_.*role.namedBy : StringValue(role.fixedName);
  }

  // What a run's opens for the additions would meet, once every path is
  // known; and, where the run would make additions, the first failure an
  // addition meets that can be known beforehand, in the order it meets
  // them.
  void forecastAdditions() {
    for (const AdditionFile& file : kAdditionFiles) {
      if (!facts_.read(file.path)) return;
    }
    for (std::size_t i = 0; i < std::size(kAdditionFiles); ++i) {
      facts_.additions[i] = run_.channels.forecastOpen(run_.*kAdditionFiles[i].path, OpenMode::Append);
    }
    // A run makes each addition as it meets its line, so also those before
    // a line it then fails on.
    const InputStep* failed = facts_.failedStep();
    if (facts_.matches == 0 || (facts_.failure && failed->action != InputStep::Action::Scan)) return;
    std::optional<FailureFacts> first;
    if (!identityFitsActivityLine(run_)) first = FailureFacts{FailureFacts::Kind::IdentityTooLong, err::kStringTooLong};
    for (std::size_t i = 0; i < std::size(kAdditionFiles) && !first; ++i) {
      if (std::int16_t number = facts_.additions[i]->errorNumber) {
        first = FailureFacts{FailureFacts::Kind::AdditionOpen, number, i};
      }
    }
    if (first) {
      facts_.failure = first;
    } else if (facts_.failure) {
      facts_.additionsFirst = facts_.matches;
    }
  }

  // Each file the report names: one named by a value only once it is read.
  void forecastInputs() {
    for (std::size_t i = 0; i < std::size(kInputFiles); ++i) {
      const InputFileRole& role = kInputFiles[i];
      if (role.namedBy && !facts_.read(role.namedBy)) continue;
      facts_.inputs[i].forecast = run_.channels.forecastOpen(nameOf(role), OpenMode::Input);
    }
  }

  // The records of earlier runs, in a file that holds them: not one the
  // rule against steered paths refuses, nor a device or a kernel file.
  void lookAtErrorLog() {
    ErrorLogFacts& log = facts_.errorLog;
    const StringValue name(fixedName::kErrorLog);
    log.forecast = run_.channels.forecastOpen(name, OpenMode::Append);
    const NameLookup& found = log.forecast.lookup;
    if (found.errorCode && found.unsafe != UnsafePath::None) return;
    if (!found.exists || found.charDevice || found.pseudoFile) return;
    log.lookedInto = true;
    try {
      log.count = countRecords(run_, name);
    } catch (const RunFailure& refused) {
      log.readError = refused.errorNumber();
    }
    closeQuietly(run_, channel::kErrorLog);
  }

  RunState run_;
  CheckFacts facts_;
  const InputStep* current_ = nullptr;                          // the step begun last
  std::optional<std::uint64_t> readTo_[std::size(kInputFiles)];  // by InputFile
  bool surveyed_[std::size(kInputFiles)] = {};                   // through the run's channel
};

}  // namespace

CheckFacts gatherCheckFacts(OsInterface& os) { return FactGatherer(os).gather(); }

}  // namespace skeldarn
