// readField, readLine, isAtEnd and the scan for equal lines, with and
// without a sight of every line, over arbitrary bytes, checked against a
// plain byte-at-a-time model of the reader rules,
// at every width of the scan's search; and the search alone against a plain
// find.
//
// Input: byte 0 picks the read size, byte 1 the number of calls, the next
// bytes the calls (field, line, end test, scan); then a byte gives the
// length of the value the scan looks for, that many bytes are the value,
// and the rest is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/byte_search.h"
#include "fileio/channel_table.h"
#include "fileio/equal_line_scan.h"
#include "fileio/field_reader.h"
#include "fileio/run_failure.h"
#include "fileio/text_bytes.h"
#include "fuzz_check.h"
#include "tests/fake_channel_set.h"

namespace {

using skeldarn::kMaxStringLength;
constexpr char kCtrlZ = static_cast<char>(skeldarn::text::kCtrlZ);

// The reader rules, one byte at a time over the whole file.
class ReaderModel {
 public:
  explicit ReaderModel(std::string file) : file_(std::move(file)) {}

  // A value, or the error number it raises.
  struct Outcome {
    std::string value;
    int error = 0;
    bool operator==(const Outcome&) const = default;
  };

  bool atEnd() const { return end() || file_[at_] == kCtrlZ; }

  Outcome field() {
    Outcome out;
    while (!end() && file_[at_] == ' ') ++at_;
    if (end() || file_[at_] == kCtrlZ) return {{}, 62};
    if (file_[at_] == '"') {
      ++at_;
      while (!end()) {
        char c = file_[at_++];
        if (c == '"') {
          while (!end()) {
            char next = file_[at_];
            if (next == '\n' || next == ' ' || next == '\t') {
              ++at_;
            } else if (next == ',') {
              ++at_;
              break;
            } else if (next == '\r') {
              ++at_;
              if (!end() && file_[at_] == '\n') ++at_;
              break;
            } else {
              break;
            }
          }
          return limited(out);
        }
        out.value.push_back(c);
      }
      return limited(out);
    }
    while (!end()) {
      char c = file_[at_];
      if (c == kCtrlZ) break;
      ++at_;
      if (c == ',') break;
      if (c == '\r') {
        if (!end() && file_[at_] == '\n') ++at_;
        break;
      }
      if (c == '\n' || c == '\t') continue;
      out.value.push_back(c);
    }
    return limited(out);
  }

  Outcome line() {
    Outcome out;
    bool took = false;
    while (!end()) {
      char c = file_[at_];
      if (c == kCtrlZ) break;
      ++at_;
      took = true;
      if (c == '\r') {
        if (!end() && file_[at_] == '\n') ++at_;
        return limited(out);
      }
      out.value.push_back(c);
    }
    if (!took) return {{}, 62};
    return limited(out);
  }

 private:
  bool end() const { return at_ >= file_.size(); }
  static Outcome limited(Outcome out) {
    if (out.value.size() > kMaxStringLength) return {{}, 15};
    return out;
  }
  std::string file_;
  std::size_t at_ = 0;
};

template <class Call>
ReaderModel::Outcome programOutcome(Call call) {
  try {
    return {std::string(call().view()), 0};
  } catch (const skeldarn::RunFailure& failure) {
    return {{}, failure.errorNumber()};
  }
}

// A line as a scan's sight is told it.
struct SeenLine {
  std::string bytes;
  bool equal;
  bool operator==(const SeenLine&) const = default;
};

// The scan as the model sees it: line after line until one is equal, each
// line read before an error seen.
ReaderModel::Outcome modelScan(ReaderModel& model, const std::string& value, std::vector<SeenLine>& seen) {
  while (!model.atEnd()) {
    ReaderModel::Outcome line = model.line();
    if (line.error) return line;
    seen.push_back({line.value, line.value == value});
    if (line.value == value) return {"equal", 0};
  }
  return {"ended", 0};
}

struct KeepsLines : skeldarn::LineSight {
  std::vector<SeenLine> seen;
  void line(std::string_view bytes, bool equal) override { seen.push_back({std::string(bytes), equal}); }
};

// The calls over the file at one width of the scan's search.
void runCalls(const std::vector<int>& ops, std::size_t readSize, const std::string& value, const std::string& file,
              skeldarn::SearchWidth width) {
  skeldarn::testing::FakeChannelSet set(readSize);
  set.openContent(1, file);
  skeldarn::ChannelTable& table = set.table;
  ReaderModel model(file);
  skeldarn::StringValue wanted(value);
  skeldarn::EqualLineScan scan(wanted, width);

  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::string where = "call " + std::to_string(i + 1) + ", read size " + std::to_string(readSize) +
                        ", search width " + std::to_string(static_cast<int>(width));
    switch (ops[i] % 4) {
      case 0: {
        bool ended = table.isAtEnd(1) != 0;
        if (ended != model.atEnd()) skeldarn::fuzz::disagree("isAtEnd at " + where);
        break;
      }
      case 1: {
        auto got = programOutcome([&] { return skeldarn::readField(table, 1); });
        auto expected = model.field();
        if (!(got == expected)) skeldarn::fuzz::disagree("readField at " + where);
        if (got.error) return;  // a channel is never read again after an error
        break;
      }
      case 2: {
        auto got = programOutcome([&] { return skeldarn::readLine(table, 1); });
        auto expected = model.line();
        if (!(got == expected)) skeldarn::fuzz::disagree("readLine at " + where);
        if (got.error) return;
        break;
      }
      default: {
        // Half the scans with a sight of every line: the lines it is told
        // are those readLine gives, and the scan ends as the other does.
        const bool withSight = (ops[i] / 4) % 2 != 0;
        KeepsLines sight;
        auto got = programOutcome([&] {
          const bool equal = withSight ? scan.findNext(table, 1, sight) : scan.findNext(table, 1);
          return skeldarn::StringValue(equal ? "equal" : "ended");
        });
        std::vector<SeenLine> seen;
        auto expected = modelScan(model, value, seen);
        if (!(got == expected)) skeldarn::fuzz::disagree("scan at " + where);
        if (withSight && sight.seen != seen) skeldarn::fuzz::disagree("lines seen by the scan at " + where);
        if (got.error) return;
        break;
      }
    }
  }
}

// The search alone, over the whole file at once: the first place of the
// value, as a plain find gives it.
void checkSearch(const std::string& value, const std::string& file, skeldarn::SearchWidth width) {
  skeldarn::NeedleSearch search(value, width);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  const std::uint8_t* found = search.find(bytes, file.size());
  std::size_t at = file.find(value);
  if (found != (at == std::string::npos ? nullptr : bytes + at)) {
    skeldarn::fuzz::disagree("search at width " + std::to_string(static_cast<int>(width)));
  }
  // Up to a Ctrl-Z, for a value that holds none.
  if (value.find(kCtrlZ) != std::string::npos) return;
  found = search.findUpTo(skeldarn::text::kCtrlZ, bytes, file.size());
  at = std::min(at, file.find(kCtrlZ));
  if (found != (at == std::string::npos ? nullptr : bytes + at)) {
    skeldarn::fuzz::disagree("search up to a Ctrl-Z at width " + std::to_string(static_cast<int>(width)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t readSize = 1 + data[0] % 200;
  std::size_t calls = 1 + data[1] % 40;
  if (size < 3 + calls) return 0;
  std::vector<int> ops(data + 2, data + 2 + calls);
  std::size_t valueLength = data[2 + calls];
  std::size_t fileFrom = 3 + calls + valueLength;
  if (size < fileFrom) return 0;
  std::string value(reinterpret_cast<const char*>(data + 3 + calls), valueLength);
  std::string file(reinterpret_cast<const char*>(data + fileFrom), size - fileFrom);

  // Every width of the search this processor runs, each over the same calls.
  for (skeldarn::SearchWidth width : skeldarn::searchWidths()) {
    runCalls(ops, readSize, value, file, width);
    checkSearch(value, file, width);
    checkSearch(value + '\r', file, width);
  }
  return 0;
}
