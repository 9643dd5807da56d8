// --check on the in-memory system, for what a lookup can tell that the
// built program's tests cannot set up: the facts are given to the fake's
// lookup directly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/check_run.h"
#include "fake_run.h"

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
  std::vector<std::string> lines;  // whole lines of the report
  std::vector<std::string> absent = {};
};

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs os;
    addStandardFiles(os, "abc\r\n");
    c.prepare(os);
    CheckOutcome outcome = checkRun(os);
    EXPECT_EQ(outcome.status, c.status) << outcome.report;
    for (const auto& line : c.lines) {
      EXPECT_NE(outcome.report.find("\n" + line + "\n"), std::string::npos) << line << "\n" << outcome.report;
    }
    for (const auto& text : c.absent) EXPECT_EQ(outcome.report.find(text), std::string::npos) << text << "\n" << outcome.report;
  }
}

}  // namespace
}  // namespace skeldarn
