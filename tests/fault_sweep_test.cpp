// Every request of a run failed in turn, in several ways, over the
// in-memory system and over the POSIX layer in a folder of its own: one
// body, so the sweep proves the real layer as well as the fake.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "activity_record.h"
#include "app/error_meaning.h"
#include "fake_run.h"
#include "fileio/os_error_table.h"
#include "platform/faulty_os.h"
#include "test_support.h"
#ifndef _WIN32
#include <filesystem>

#include "platform/posix_os.h"
#include "scratch_folder.h"
#endif

namespace skeldarn {
namespace {

using testing::activityRecord;
using testing::FakeRunResult;
using testing::runInProcess;
using testing::shown;

using SweepFiles = std::map<std::string, std::string>;

// The files in memory.
class InMemory {
 public:
  void lay(const SweepFiles& files) {
    for (const auto& [name, bytes] : files) fake_.addFile(name, bytes);
  }
  FaultyOs& os() { return os_; }
  FakeRunResult run(bool exitStatusOnRequest = false) { return runInProcess(os_, exitStatusOnRequest); }
  std::string contents(const std::string& name) { return fake_.contents(name); }
  const std::string& screen() const { return fake_.screen(); }
  std::size_t handlesLeft() const { return fake_.openHandleCount(); }

 private:
  FakeOs fake_;
  FaultyOs os_{fake_};
};

#ifndef _WIN32
// A real layer's files under the fake's clock and screen, so that a run's
// records and reports read as they do in memory.
class UnderFakeConsole : public OsWrapper {
 public:
  UnderFakeConsole(OsInterface& files, FakeOs& console) : OsWrapper(files), console_(console) {}
  ClockReading readClock() override { return console_.readClock(); }
  void clearScreen() override { console_.clearScreen(); }
  void writeScreen(std::string_view text) override { console_.writeScreen(text); }
  void screenLineBreak() override { console_.screenLineBreak(); }
  bool hasScreen() override { return console_.hasScreen(); }

 private:
  FakeOs& console_;
};

// The files in a scratch folder, through the POSIX layer. A run works in
// the process's working folder: it is entered for the run and left after.
class OnDisk {
 public:
  void lay(const SweepFiles& files) { folder_.reset(files); }
  FaultyOs& os() { return os_; }
  FakeRunResult run(bool exitStatusOnRequest = false) {
    InFolder in(folder_.path());
    return runInProcess(os_, exitStatusOnRequest);
  }
  std::string contents(const std::string& name) const { return folder_.has(name) ? folder_.get(name) : ""; }
  const std::string& screen() const { return console_.screen(); }
  std::size_t handlesLeft() const { return os_.openHandleCount(); }

 private:
  struct InFolder {
    explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
    ~InFolder() { std::filesystem::current_path(previous); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    std::filesystem::path previous = std::filesystem::current_path();
  };

  testing::ScratchFolder folder_;
  FakeOs console_;
  PosixOs posix_;
  UnderFakeConsole files_{posix_, console_};
  FaultyOs os_{files_};
};
#endif

struct Fault {
  const char* name;
  std::uint16_t code;  // 0: a short write
};

const Fault kFaults[] = {
    {"access denied", dos::kAccessDenied},
    {"path not found", dos::kPathNotFound},
    {"general failure", dos::kGeneralFailure},
    {"short write", 0},
};

// What the sweep's files hold before the run: a target list with one line
// and a Ctrl-Z after it, and an error log with one record of an older run.
const std::string kOldTargetLine = "old\r\n";
const std::string kOldRecord = "Error  53  on line  0 \r\n";

SweepFiles sweepFiles(bool failing) {
  return {
      {"SKELDARN.CFG", "SRC.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n"},
      {"SRC.TXT", failing ? "only one field" : "first,abc\r\n"},
      {"SKELDARN.DAT", "abc\r\nzzz\r\nabc\r\nabc"},
      {"TARGET.LST", kOldTargetLine + "\x1a"},
      {"SKELDARN.ERR", kOldRecord},
  };
}

std::size_t countPrefix(const std::string& text, const std::string& record) {
  std::size_t count = 0;
  while (text.compare(count * record.size(), record.size(), record) == 0) ++count;
  return count;
}

// Where a request of the clean run stands, which decides what failing it
// must leave behind.
enum class Phase {
  Run,      // the run's own steps: the failure is recorded
  Handler,  // writing the error log: the fatal report instead
  Closing,  // endRun's closes: nothing is recorded
};

struct SweptRequest {
  Request request;
  Phase phase;
  std::size_t additionsDone;  // additions complete before this request
  int writeIndex;             // 1-based among the writes; 0 for others
};

std::vector<SweptRequest> classify(const std::vector<Request>& log) {
  std::map<std::uint16_t, std::string> names;
  std::vector<SweptRequest> swept;
  Phase phase = Phase::Run;
  std::size_t additions = 0;
  int writes = 0;
  bool handlerDone = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Request& r = log[i];
    if (r.kind == RequestKind::Open || r.kind == RequestKind::Create) names[r.handle] = r.name;
    bool errorLog = names[r.handle] == "SKELDARN.ERR";
    if (errorLog && (r.kind == RequestKind::Open || r.kind == RequestKind::Create)) phase = Phase::Handler;
    if (handlerDone) phase = Phase::Closing;
    // The last close of a good run is endRun's close of the match list,
    // before its flush. A failed flush is the run's failure when it is the
    // first, and the fatal report after a recorded one.
    bool flush = r.kind == RequestKind::Flush;
    bool lastClose = r.kind == RequestKind::Close && (i + 1 == log.size() || log[i + 1].kind == RequestKind::Flush);
    Phase at = flush ? (handlerDone ? Phase::Handler : Phase::Run) : lastClose ? Phase::Closing : phase;
    SweptRequest entry{r, at, additions, r.kind == RequestKind::Write ? ++writes : 0};
    swept.push_back(entry);
    if (r.kind == RequestKind::Close && names[r.handle] == "ACTIVITY.LOG") ++additions;
    if (r.kind == RequestKind::Close && errorLog) handlerDone = true;
  }
  return swept;
}

// Every request of a run, failed in turn, in several ways: the run still
// ends with status 0, records exactly one whole error (or shows the fatal
// report when the failure hit the handler), keeps every addition it had
// completed, and leaves no handle behind. Asked for its exit status, the
// same run writes the same bytes and says how it ended.
template <class System>
void sweep(bool failing) {
  System clean;
  clean.lay(sweepFiles(failing));
  clean.run();
  const std::vector<SweptRequest> swept = classify(clean.os().requests());
  ASSERT_EQ(swept.back().additionsDone, failing ? 0u : 3u);
  const std::string firstError = failing ? "Error  62  on line  0 \r\n" : "";
  const std::string activity = activityRecord("abc");

  for (std::size_t k = 1; k <= swept.size(); ++k) {
    const SweptRequest& at = swept[k - 1];
    for (const Fault& fault : kFaults) {
      if (fault.code == 0 && at.request.kind != RequestKind::Write) continue;
      // The same files and the same fault for the run and the run asked for its status.
      auto setUp = [&](System& system) {
        system.lay(sweepFiles(failing));
        if (fault.code == 0) {
          system.os().shortWrite(at.writeIndex, at.request.asked - 1);
        } else {
          system.os().failRequest(static_cast<int>(k), fault.code);
        }
      };
      System ran;
      setUp(ran);
      System asked;
      setUp(asked);
      const int expected = fault.code == 0 ? 61 : errorNumberForOsCode(fault.code);
      auto result = ran.run();
      auto askedResult = asked.run(true);
      std::string where = std::string(fault.name) + " at request " + std::to_string(k) + " (" +
                          requestKindName(at.request.kind) + ")\n" + ran.os().describeRequests();
      ASSERT_EQ(result.exitStatus, 0) << where;
      const int told = at.phase == Phase::Handler ? 2 : at.phase == Phase::Run || failing ? 1 : 0;
      EXPECT_EQ(askedResult.exitStatus, told) << where;
      for (const char* name : {"SKELDARN.ERR", "TARGET.LST", "ACTIVITY.LOG"}) {
        EXPECT_EQ(shown(asked.contents(name)), shown(ran.contents(name))) << name << "\n" << where;
      }
      EXPECT_EQ(asked.screen(), ran.screen()) << where;
      // Asked for its status, a run that recorded an error says that record
      // on standard error, with its meaning and the file and step it failed
      // at; no other run says anything there.
      EXPECT_EQ(result.standardError, "") << where;
      const bool recorded = told == 1;
      const int said = at.phase == Phase::Run ? expected : 62;
      const std::string saying = "skeldarn: recorded in SKELDARN.ERR: Error  " + std::to_string(said) +
                                 "  on line  0 : " + std::string(errorMeaning(static_cast<std::int16_t>(said))) + ": ";
      if (recorded) {
        EXPECT_TRUE(askedResult.standardError.starts_with(saying)) << shown(askedResult.standardError) << "\n" << where;
        EXPECT_GT(askedResult.standardError.size(), saying.size() + 1) << "no file or step named\n" << where;
        EXPECT_EQ(askedResult.standardError.find('\n'), askedResult.standardError.size() - 1) << where;
      } else {
        EXPECT_EQ(askedResult.standardError, "") << where;
      }
      EXPECT_EQ(ran.handlesLeft(), 0u) << where;
      EXPECT_EQ(result.channelsLeft, 0u) << where;

      std::string errors = ran.contents("SKELDARN.ERR");
      switch (at.phase) {
        case Phase::Closing:
          EXPECT_EQ(errors, kOldRecord + firstError) << "a failed close at the end is not recorded\n" << where;
          break;
        case Phase::Handler:
          EXPECT_NE(ran.screen().find("\nError " + std::to_string(expected) + " at pgm-ctr:"), std::string::npos)
              << where;
          EXPECT_EQ(errors.substr(0, kOldRecord.size()), kOldRecord) << where;
          EXPECT_TRUE(firstError.starts_with(errors.substr(kOldRecord.size()))) << shown(errors) << where;
          break;
        case Phase::Run: {
          std::string record = "Error  " + std::to_string(expected) + "  on line  0 \r\n";
          EXPECT_EQ(shown(errors), shown(kOldRecord + record)) << where;
          EXPECT_EQ(ran.screen(), FakeOs::kClearMark) << where;
          break;
        }
      }

      std::string target = ran.contents("TARGET.LST");
      ASSERT_TRUE(target.starts_with(kOldTargetLine)) << shown(target) << where;
      EXPECT_GE(countPrefix(target.substr(kOldTargetLine.size()), "abc\r\n"), at.additionsDone)
          << shown(target) << where;
      EXPECT_GE(countPrefix(ran.contents("ACTIVITY.LOG"), activity), at.additionsDone) << where;
    }
  }
}

template <class System>
class FaultSweep : public ::testing::Test {};

#ifdef _WIN32
using Systems = ::testing::Types<InMemory>;
#else
using Systems = ::testing::Types<InMemory, OnDisk>;
#endif

struct SystemName {
  template <class System>
  static std::string GetName(int) {
    return std::is_same_v<System, InMemory> ? "InMemory" : "OnDisk";
  }
};

TYPED_TEST_SUITE(FaultSweep, Systems, SystemName);

TYPED_TEST(FaultSweep, EveryRequestOfAGoodRunFailedInTurn) { sweep<TypeParam>(false); }

TYPED_TEST(FaultSweep, EveryRequestOfAFailingRunFailedInTurn) { sweep<TypeParam>(true); }

// An internal failure is never trapped: the fatal report shows the place of
// the step whose request failed. Every request of a run failed so in turn
// shows the places of its steps in run order, each file's as numbered since
// the first records were written (consecutive requests of one step merged;
// "-" is endRun's close of the match list, which reports nothing).
TYPED_TEST(FaultSweep, EachRequestFailedAsInternalShowsThePlaceOfItsStep) {
  struct Case {
    const char* name;
    bool failing;
    std::string places;
  };
  const Case cases[] = {
      // configuration, source, match list, then three additions: the target
      // list's open, record and close, the activity log's.
      {"a good run", false, "1 5 6 9 10 13 15 16 17 25 26 13 15 16 17 25 26 13 15 16 17 25 26 - 34"},
      // The source has one field: the error log's open, record and close.
      {"a run that records an error", true, "1 5 6 27 32 33 - 34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam clean;
    clean.lay(sweepFiles(c.failing));
    clean.run();
    std::string places;
    std::string last;
    for (std::size_t k = 1; k <= clean.os().requests().size(); ++k) {
      TypeParam system;
      system.lay(sweepFiles(c.failing));
      system.os().failRequest(static_cast<int>(k), 7 /* memory control blocks damaged */);
      system.run();
      const std::string report = system.screen().substr(std::string(FakeOs::kClearMark).size());
      std::string place = "-";
      if (!report.empty()) {
        const std::string head = "\nError 241 at pgm-ctr: ";
        ASSERT_TRUE(report.starts_with(head) && report.ends_with("\n")) << shown(report) << " at request " << k;
        place = report.substr(head.size(), report.size() - head.size() - 1);
      }
      if (place != last) places += (places.empty() ? "" : " ") + place;
      last = place;
    }
    EXPECT_EQ(places, c.places);
  }
}

#ifndef _WIN32
// The requests of a log and their answers, but for the handle numbers: a
// system may give back the lowest free one, as DOS does, or never give one
// twice.
std::string withoutHandles(const std::vector<Request>& log) {
  std::string text;
  for (const Request& r : log) {
    const bool opens = r.kind == RequestKind::Open || r.kind == RequestKind::Create;
    text += std::string(requestKindName(r.kind)) + " " + r.name + " asked=" + std::to_string(r.asked) +
            " given=" + (opens ? std::string("h") : std::to_string(r.given)) + " error=" + std::to_string(r.error) +
            "\n";
  }
  return text;
}

// The sweep fails the requests the clean run made; over either system they
// are the same requests with the same answers, so the one body means the
// same over both.
TEST(FaultSweepSystems, ACleanRunAsksTheSameOfEitherSystem) {
  for (bool failing : {false, true}) {
    InMemory inMemory;
    inMemory.lay(sweepFiles(failing));
    inMemory.run();
    OnDisk onDisk;
    onDisk.lay(sweepFiles(failing));
    onDisk.run();
    EXPECT_EQ(withoutHandles(onDisk.os().requests()), withoutHandles(inMemory.os().requests())) << failing;
    ASSERT_FALSE(onDisk.os().requests().empty());
    EXPECT_EQ(onDisk.os().requests().back().kind, RequestKind::Flush) << "the run went to its end";
  }
}
#endif

}  // namespace
}  // namespace skeldarn
