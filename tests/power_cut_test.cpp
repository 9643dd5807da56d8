// Power cuts: what the disk keeps of a run's records when the power goes at
// any moment, and that a run which ended has lost nothing.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "activity_record.h"
#include "fake_run.h"
#include "platform/faulty_os.h"
#include "test_support.h"

namespace skeldarn {
namespace {

using testing::activityRecord;
using testing::addStandardFiles;
using testing::runInProcess;
using testing::shown;

const std::string kOldTarget = "old\r\n";

using Outcomes = std::vector<std::optional<std::string>>;

std::string describe(const Outcomes& outcomes) {
  std::string text;
  for (const auto& outcome : outcomes) text += (outcome ? "[" + shown(*outcome) + "]" : "(gone)") + " ";
  return text;
}

std::uint16_t handleOf(const OsResult& result) { return static_cast<std::uint16_t>(result.value); }

void put(FaultyOs& os, std::uint16_t handle, std::string_view bytes) {
  os.writeFile(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(PowerCut, AFileKeepsWhatWasFlushedAndAnyFirstWholeWritesSince) {
  struct Case {
    const char* name;
    std::function<void(FakeOs&, FaultyOs&)> act;
    Outcomes outcomes;  // of the file NEW.LST
  };
  const Case cases[] = {
      {"created and written, never flushed: any first writes, or gone",
       [](FakeOs&, FaultyOs& os) {
         auto h = handleOf(os.createFile("new.lst"));
         put(os, h, "r1");
         put(os, h, "r2");
         os.closeFile(h);
       },
       {"", "r1", "r1r2", std::nullopt}},
      {"there before, written since: never gone",
       [](FakeOs& fake, FaultyOs& os) {
         fake.addFile("NEW.LST", "old");
         auto h = handleOf(os.openFile("NEW.LST", FileAccess::ReadWrite));
         os.seekFile(h, 0, SeekOrigin::End);
         put(os, h, "r1");
       },
       {"old", "oldr1"}},
      {"a cut is a change like a write",
       [](FakeOs& fake, FaultyOs& os) {
         fake.addFile("NEW.LST", "old");
         auto h = handleOf(os.openFile("NEW.LST", FileAccess::Write));
         os.writeFile(h, nullptr, 0);
         put(os, h, "r1");
       },
       {"old", "", "r1"}},
      {"flushed after its handle closed: exactly what it holds",
       [](FakeOs&, FaultyOs& os) {
         auto h = handleOf(os.createFile("NEW.LST"));
         put(os, h, "r1");
         os.closeFile(h);
         os.flushWrittenFiles();
       },
       {"r1"}},
      {"written again after a flush: the flushed part stays",
       [](FakeOs&, FaultyOs& os) {
         auto h = handleOf(os.createFile("NEW.LST"));
         put(os, h, "r1");
         os.flushWrittenFiles();
         put(os, h, "r2");
       },
       {"r1", "r1r2"}},
      {"a refused flush puts nothing down, and the next does not retry it",
       [](FakeOs&, FaultyOs& os) {
         auto h = handleOf(os.createFile("NEW.LST"));
         put(os, h, "r1");
         os.failRequest(1, dos::kGeneralFailure, RequestKind::Flush);
         os.flushWrittenFiles();
         os.flushWrittenFiles();
       },
       {"", "r1", std::nullopt}},
      {"a flush short of room leaves that file as it was",
       [](FakeOs&, FaultyOs& os) {
         auto h = handleOf(os.createFile("NEW.LST"));
         put(os, h, "r1");
         os.shortFlush(1);
         EXPECT_EQ(os.flushWrittenFiles().value, 1u);
       },
       {"", "r1", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs fake;
    FaultyOs os(fake);
    c.act(fake, os);
    EXPECT_EQ(describe(os.powerCutOutcomes()["NEW.LST"]), describe(c.outcomes));
  }
}

// A run with three equal lines, on a target list that holds one older
// record and no activity log yet.
void addSweepFiles(FakeOs& os) {
  addStandardFiles(os, "abc\r\nzzz\r\nabc\r\nabc\r\n");
  os.addFile("TARGET.LST", kOldTarget);
}

// The opens of a run, in order: configuration, source, match list, then
// the target list and the activity log of each addition. The eighth is the
// target list of the third addition.
constexpr int kThirdTargetOpen = 8;

struct SweepCase {
  const char* name;
  std::function<void(FakeOs&, FaultyOs&)> setUp;  // after the sweep's files
  std::string errors;                  // SKELDARN.ERR at the end
  std::string screen;                  // after the clear
};

const SweepCase kSweeps[] = {
    {"three additions", [](FakeOs&, FaultyOs&) {}, "", ""},
    {"an error after two additions",
     [](FakeOs&, FaultyOs& os) { os.failRequest(kThirdTargetOpen, dos::kAccessDenied, RequestKind::Open); },
     "Error  75  on line  0 \r\n", ""},
    {"the fatal report after two additions",
     [](FakeOs& fake, FaultyOs& os) {
       os.failRequest(kThirdTargetOpen, dos::kAccessDenied, RequestKind::Open);
       fake.addDirectory("SKELDARN.ERR");
     },
     "", "\nError 75 at pgm-ctr: 27\n"},
};

// What a file may hold: what it held before the run, then whole records.
void expectWholeRecords(const std::string& key, const std::string& before, const std::string& now,
                        const std::set<std::string>& records, const std::string& where) {
  ASSERT_TRUE(now.starts_with(before)) << key << ": [" << shown(now) << "] " << where;
  std::size_t at = before.size();
  while (at < now.size()) {
    std::size_t end = now.find("\r\n", at);
    std::string line = end == std::string::npos ? now.substr(at) : now.substr(at, end + 2 - at);
    ASSERT_TRUE(records.count(line)) << key << ": a part of a record [" << shown(line) << "] in ["
                                     << shown(now) << "] " << where;
    at += line.size();
  }
}

// For every request of the run, the power cut right after it: every file
// then holds only whole records after what it held before, and a file that
// was there is still there. Once the run has ended, a power cut takes
// nothing: each file can hold only what the run left in it.
TEST(PowerCut, AfterEveryRequestOnlyWholeRecordsAndAfterTheEndNothingLost) {
  for (const SweepCase& sweep : kSweeps) {
    SCOPED_TRACE(sweep.name);
    FakeOs cleanFake;
    FaultyOs clean(cleanFake);
    addSweepFiles(cleanFake);
    sweep.setUp(cleanFake, clean);
    const FaultyOs::PowerCutOutcomes before = clean.powerCutOutcomes();
    ASSERT_EQ(runInProcess(clean).exitStatus, 0);
    ASSERT_EQ(shown(cleanFake.contents("SKELDARN.ERR")), shown(sweep.errors));
    ASSERT_EQ(cleanFake.screen(), FakeOs::kClearMark + sweep.screen);
    const std::size_t additions = sweep.errors.empty() && sweep.screen.empty() ? 3 : 2;
    ASSERT_EQ(cleanFake.contents("TARGET.LST").size(), kOldTarget.size() + 5 * additions);
    const std::set<std::string> records{"abc\r\n", activityRecord("abc"), sweep.errors};
    const std::size_t requests = clean.requestCount();

    bool lossSeen = false;
    for (std::size_t k = 0; k <= requests; ++k) {
      FakeOs fake;
      FaultyOs os(fake);
      addSweepFiles(fake);
      sweep.setUp(fake, os);
      os.cutPowerAfter(k);
      runInProcess(os);
      const std::string where = "with the power cut after request " + std::to_string(k);
      for (const auto& [key, outcomes] : os.outcomesAtPowerCut()) {
        auto was = before.find(key);
        for (const auto& outcome : outcomes) {
          if (!outcome) {
            EXPECT_EQ(was, before.end()) << key << " was there before the run and is gone " << where;
            continue;
          }
          expectWholeRecords(key, was == before.end() ? "" : *was->second.front(), *outcome, records, where);
          if (k + 1 == requests && *outcome != cleanFake.contents(key)) lossSeen = true;
        }
      }
    }
    EXPECT_TRUE(lossSeen) << "a power cut just before the flush at the end loses nothing: the sweep tests nothing";

    for (const auto& [key, outcomes] : clean.powerCutOutcomes()) {
      EXPECT_EQ(describe(outcomes), describe({cleanFake.contents(key)})) << key << " after the run ended";
    }
  }
}

// A flush the system refuses, or that finds no room, is a failure of the
// run: recorded when it is the first (and that record flushed in turn), the
// fatal report after a recorded one.
TEST(PowerCut, AFailedFlushIsTheRunsFailure) {
  struct Case {
    const char* name;
    bool failingRun;  // the source has one field: error 62 first
    std::function<void(FaultyOs&)> fault;
    std::string errors;
    std::string screen;
  };
  const Case cases[] = {
      {"refused after a good run", false,
       [](FaultyOs& os) { os.failRequest(1, dos::kGeneralFailure, RequestKind::Flush); },
       "Error  57  on line  0 \r\n", ""},
      {"no room after a good run", false, [](FaultyOs& os) { os.shortFlush(1); }, "Error  61  on line  0 \r\n", ""},
      {"refused after a recorded error", true,
       [](FaultyOs& os) { os.failRequest(1, dos::kGeneralFailure, RequestKind::Flush); },
       "Error  62  on line  0 \r\n", "\nError 57 at pgm-ctr: 34\n"},
      {"the record of the failed flush cannot be flushed", false,
       [](FaultyOs& os) {
         os.failRequest(1, dos::kGeneralFailure, RequestKind::Flush);
         os.shortFlush(2);
       },
       "Error  57  on line  0 \r\n", "\nError 61 at pgm-ctr: 34\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs fake;
    FaultyOs os(fake);
    addSweepFiles(fake);
    if (c.failingRun) fake.addFile("SRC.TXT", "only one field");
    c.fault(os);
    EXPECT_EQ(runInProcess(os).exitStatus, 0);
    EXPECT_EQ(shown(fake.contents("SKELDARN.ERR")), shown(c.errors)) << os.describeRequests();
    EXPECT_EQ(fake.screen(), FakeOs::kClearMark + c.screen);
    EXPECT_EQ(fake.openHandleCount(), 0u);
    if (c.screen.empty()) {
      EXPECT_EQ(describe(os.powerCutOutcomes()["SKELDARN.ERR"]), describe({c.errors})) << "the record is on disk";
    }
  }
}

TEST(PowerCut, ARunOfAdditionsFlushesOnceAtItsEndAndARunThatWritesNothingNever) {
  FakeOs fake;
  FaultyOs os(fake);
  addSweepFiles(fake);
  runInProcess(os);
  ASSERT_FALSE(os.requests().empty());
  EXPECT_EQ(os.requestCount(RequestKind::Flush), 1u);
  EXPECT_EQ(os.requests().back().kind, RequestKind::Flush) << os.describeRequests();

  FakeOs idleFake;
  FaultyOs idle(idleFake);
  addSweepFiles(idleFake);
  idleFake.addFile("SKELDARN.DAT", "zzz\r\n");
  runInProcess(idle);
  EXPECT_EQ(idle.requestCount(RequestKind::Flush), 0u) << idle.describeRequests();
}

// The channels' flush: a channel written after a flush, while it stayed
// open, is flushed by the next one; a flush with nothing written since
// asks nothing.
TEST(PowerCut, AChannelWrittenAfterAFlushIsFlushedByTheNext) {
  FakeOs fake;
  FaultyOs os(fake);
  ChannelTable table(os);
  table.openChannel(4, testing::sv("T.LST"), OpenMode::Append, 128);
  FileChannel& channel = table.openedChannel(4);
  auto write = [&](std::string_view bytes) {
    table.writeBytes(channel, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  write("r1");
  table.flushWrittenFiles();
  table.flushWrittenFiles();
  EXPECT_EQ(os.requestCount(RequestKind::Flush), 1u);
  write("r2");
  table.flushWrittenFiles();
  EXPECT_EQ(os.requestCount(RequestKind::Flush), 2u);
  table.closeChannel(4);
  EXPECT_EQ(describe(os.powerCutOutcomes()["T.LST"]), describe({"r1r2"}));
}

}  // namespace
}  // namespace skeldarn
