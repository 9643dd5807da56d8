// readField, readLine and isAtEnd over arbitrary bytes, checked against a
// plain byte-at-a-time model of the reader rules.
//
// Input: byte 0 picks the record length, byte 1 the number of calls, the
// next bytes the calls (field, line, end test), the rest is the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/channel_table.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto recordLength = static_cast<std::int16_t>(1 + data[0] % 200);
  std::size_t calls = 1 + data[1] % 40;
  if (size < 2 + calls) return 0;
  std::vector<int> ops(data + 2, data + 2 + calls);
  std::string file(reinterpret_cast<const char*>(data + 2 + calls), size - 2 - calls);

  skeldarn::testing::FakeChannelSet set;
  set.openContent(1, file, skeldarn::OpenMode::Input, recordLength);
  skeldarn::ChannelTable& table = set.table;
  ReaderModel model(file);

  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::string where = "call " + std::to_string(i + 1) + ", record length " + std::to_string(recordLength);
    switch (ops[i] % 3) {
      case 0: {
        bool ended = table.isAtEnd(1) != 0;
        if (ended != model.atEnd()) skeldarn::fuzz::disagree("isAtEnd at " + where);
        break;
      }
      case 1: {
        auto got = programOutcome([&] { return skeldarn::readField(table, 1); });
        auto expected = model.field();
        if (!(got == expected)) skeldarn::fuzz::disagree("readField at " + where);
        if (got.error) return 0;  // a channel is never read again after an error
        break;
      }
      default: {
        auto got = programOutcome([&] { return skeldarn::readLine(table, 1); });
        auto expected = model.line();
        if (!(got == expected)) skeldarn::fuzz::disagree("readLine at " + where);
        if (got.error) return 0;
        break;
      }
    }
  }
  return 0;
}
