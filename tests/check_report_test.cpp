// --check on the in-memory system, for what a lookup can tell that the
// built program's tests cannot set up: the facts are given to the fake's
// lookup directly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/check_run.h"
#include "check_forecast.h"
#include "fake_run.h"
#include "fileio/channel_table.h"
#include "fileio/string_value.h"

namespace skeldarn {
namespace {

using testing::addStandardFiles;

#ifdef _WIN32
const char* const kPrivileged = "an administrator";
#else
const char* const kPrivileged = "root";
#endif

struct Case {
  const char* name;
  std::function<void(FakeOs&)> prepare;
  int status;
  std::vector<std::string> lines;  // of the report
  std::vector<std::string> absent = {};
};

// Each case's check on the fake: its status, and what it must say (whole
// lines, or anywhere) and must not.
template <std::size_t N>
void expectReports(const Case (&cases)[N], bool wholeLines) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs os;
    addStandardFiles(os, "abc\r\n");
    c.prepare(os);
    CheckOutcome outcome = checkRun(os);
    outcome.report = testing::unwrapped(outcome.report);
    EXPECT_EQ(outcome.status, c.status) << outcome.report;
    for (const auto& line : c.lines) {
      EXPECT_NE(outcome.report.find(wholeLines ? "\n" + line + "\n" : line), std::string::npos) << line << "\n"
                                                                                               << outcome.report;
    }
    for (const auto& text : c.absent) EXPECT_EQ(outcome.report.find(text), std::string::npos) << text << "\n" << outcome.report;
  }
}

// A lock holder whose user the system does not tell (a /proc that hides
// other users' processes), a refused link whose target it tells, a refused
// link and a privileged user without a number (an administrator on
// Windows).
TEST(CheckReport, TellsWhatTheLookupKnows) {
  const Case cases[] = {
      {"a lock whose holder's user is not told",
       [](FakeOs& os) {
         os.addFile("TARGET.LST", "old\r\n");
         os.changeLookUp("TARGET.LST", [](NameLookup& found) {
           found.lockedByOther = true;
           found.lockHolder = 4321;
         });
       },
       1,
       {"  target list    \"TARGET.LST\" -> \"TARGET.LST\": locked by another process, pid 4321: a run waits about"
        " ten seconds for it, then gives error 70 (write protection or sharing violation)"}},
      {"a refused link whose target the system tells",
       [](FakeOs& os) {
         os.setRunUser({true, 1000, false});
         os.addFile("TARGET.LST", "old\r\n");
         os.changeLookUp("TARGET.LST", [](NameLookup& found) {
           found.errorCode = dos::kAccessDenied;
           found.target = "/etc/passwd";
           found.unsafe = UnsafePath::LinkOwner;
           found.unsafeOwner = 1234;
         });
       },
       1,
       {"  target list    \"TARGET.LST\" -> \"TARGET.LST\", linked to \"/etc/passwd\": cannot be opened (error 75,"
        " access refused)",
        "  - the target list \"TARGET.LST\" leads through a link owned by user 1234, who is not root, not the user of"
        " this check and not the owner of what the link leads to: a run refuses it"}},
      {"a refused link where users have no numbers",
       [](FakeOs& os) {
         os.setRunUser({false, 0, true});
         os.addFile("TARGET.LST", "old\r\n");
         os.changeLookUp("TARGET.LST", [](NameLookup& found) {
           found.errorCode = dos::kAccessDenied;
           found.unsafe = UnsafePath::LinkOwner;
         });
       },
       1,
       {"  - the target list \"TARGET.LST\" leads through a symbolic link, junction or mount point that another"
        " account owns: a run as an administrator or SYSTEM refuses it"},
       {"user 0"}},
      {"a privileged user of no number",
       [](FakeOs& os) {
         os.setRunUser({false, 0, true});
         os.changeLookUp("SKELDARN.CFG", [](NameLookup& found) {
           found.ownerKnown = true;
           found.owner = 7;
         });
       },
       0,
       {std::string("  - this check runs as ") + kPrivileged +
        ": a job should run as a user of its own, who owns its folder and files"},
       {"belongs to"}},
  };
  expectReports(cases, true);
}

// What the lookup tells of the ground, for mounts the tests cannot make:
// NFS mounted so that its locks stay on this machine, and a file system
// shared with other machines that keeps no locks, for a file there and for
// one to be created.
TEST(CheckReport, NamesTheGroundAndWhatItsLocksDo) {
  auto onNfs = [](std::string option, RecordLocks locks) {
    return [option, locks](NameLookup& found) {
      found.fileSystem = "nfs4";
      found.fileSystemId = 7;
      found.fileSystemShared = true;
      found.recordLocks = locks;
      found.localLocksOption = option;
    };
  };
  auto everyFile = [](FakeOs& os, std::function<void(NameLookup&)> change) {
    for (const char* name : {"SKELDARN.CFG", "SRC.TXT", "SKELDARN.DAT", "TARGET.LST", "ACTIVITY.LOG", "SKELDARN.ERR"}) {
      os.changeLookUp(name, change);
    }
  };
  const Case cases[] = {
      {"NFS mounted with nolock",
       [&](FakeOs& os) { everyFile(os, onNfs("nolock", RecordLocks::Work)); },
       0,
       {"File system: nfs4 (network; record locks work on this machine alone (nolock))",
        "  - SKELDARN.CFG, the source file, SKELDARN.DAT, the target list, the activity log and SKELDARN.ERR are on a"
        " file system mounted with nolock, which keeps record locks on this machine alone: runs on other machines are"
        " not kept out, and may write over this run's records"},
       {"File systems"}},
      {"the target list where no lock is kept",
       [&](FakeOs& os) {
         everyFile(os, onNfs("", RecordLocks::Work));
         os.addFile("TARGET.LST", "old\r\n");
         os.changeLookUp("TARGET.LST", [&](NameLookup& found) {
           onNfs("", RecordLocks::Refused)(found);
           found.fileSystemId = 8;
           found.writeRefusal = dos::kSharingViolation;
         });
       },
       1,
       {"File systems",
        "  SKELDARN.CFG, the source file, SKELDARN.DAT, the activity log and SKELDARN.ERR: nfs4 (network; record locks"
        " work)",
        "  the target list: nfs4 (network; record locks refused: a run appends to no file here)",
        "  target list    \"TARGET.LST\" -> \"TARGET.LST\": its file system, shared with other machines, keeps no record"
        " locks: a run refuses to append unlocked there, so it gives error 70 (write protection or sharing violation)"
        " at once",
        "A run would fail: it records error 70 (write protection or sharing violation) in SKELDARN.ERR, opening the"
        " target list \"TARGET.LST\", named by the 2nd field of SKELDARN.CFG, for the first addition (its file system,"
        " shared with other machines, keeps no record locks: a run refuses to append unlocked there)."},
       {"on a file system mounted with"}},
      {"a new activity log where no lock is kept",
       [&](FakeOs& os) {
         os.changeLookUp("ACTIVITY.LOG", [&](NameLookup& found) {
           onNfs("", RecordLocks::Refused)(found);
           found.writeRefusal = dos::kSharingViolation;
         });
       },
       1,
       {"  activity log   \"ACTIVITY.LOG\" -> \"ACTIVITY.LOG\": its file system, shared with other machines, keeps no"
        " record locks: a run refuses to append unlocked there, so it gives error 70 (write protection or sharing"
        " violation) at once, the file created empty"}},
      {"SKELDARN.ERR where no lock is kept",
       [&](FakeOs& os) {
         os.addFile("SKELDARN.CFG", "");  // a run that fails at once
         os.changeLookUp("SKELDARN.ERR", [&](NameLookup& found) {
           onNfs("", RecordLocks::Refused)(found);
           found.writeRefusal = dos::kSharingViolation;
         });
       },
       2,
       {"  error log      SKELDARN.ERR -> \"SKELDARN.ERR\": missing; cannot be written (error 70, write protection or"
        " sharing violation): its file system, shared with other machines, keeps no record locks"}},
  };
  expectReports(cases, false);
}

// The lines the run's scan takes, as the check counts them and finds those
// that differ from the identity only in case or blanks: also a line that
// the first buffer's end cuts, which the scan takes piece by piece, and a
// last line without a line end.
TEST(CheckReport, CountsEveryLineTheScanTakes) {
  // Lines before `crossing` that leave `into` of its bytes in the first
  // buffer: one long line, then kFillLines short ones.
  constexpr std::size_t kFillLines = 80000;
  auto edgeAt = [](std::size_t into) {
    std::string list(kDiskReadSize - into - 2 - 3 * kFillLines, 'y');
    list += "\r\n";
    for (std::size_t i = 0; i < kFillLines; ++i) list += "x\r\n";
    return list;
  };
  const std::string crossing = std::to_string(kFillLines + 2);  // the number of the line the edge cuts
  const std::string after = std::to_string(kFillLines + 3);
  auto listed = [](std::string list) { return [list](FakeOs& os) { os.addFile("SKELDARN.DAT", list); }; };
  const Case cases[] = {
      {"a near miss the buffer's end cuts", listed(edgeAt(3) + " ABC \r\nabc\r\n"), 0,
       {"Match list: " + after + " lines, 1 equal to the identity: a run makes 1 addition",
        "  - 1 line of SKELDARN.DAT differs from the identity only in case or in blanks at either end, and so is not"
        " equal: line " + crossing + ", \" ABC \""}},
      {"an equal line the buffer's end cuts, and a near miss without a line end", listed(edgeAt(1) + "abc\r\nABC"), 0,
       {"Match list: " + after + " lines, 1 equal to the identity: a run makes 1 addition",
        "  - 1 line of SKELDARN.DAT differs from the identity only in case or in blanks at either end, and so is not"
        " equal: line " + after + ", \"ABC\""}},
      {"near misses before a line too long",
       listed("Abc\r\n\tabc\r\nabc\r\n" + std::string(kMaxStringLength + 1, 'x') + "\r\nabc\r\n"), 1,
       {"Match list: a run stops at line 4 (error 15), after 3 lines, 1 equal to the identity; nothing past it is read",
        "  - 2 lines of SKELDARN.DAT differ from the identity only in case or in blanks at either end, and so are not"
        " equal; the first is line 1: \"Abc\""}},
  };
  expectReports(cases, true);
}

}  // namespace
}  // namespace skeldarn
