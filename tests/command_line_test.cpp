// --help, --version and --check on the built program, in folders of their
// own: what they print, their exit status, and that they change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "activity_record.h"
#include "binary_run.h"
#include "check_forecast.h"
#include "error_rows.h"
#include "run_texts.h"
#include "scratch_folder.h"
#include "short_wait_program.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
// Fixture for the tests below. GoogleTest builds a new object for each test, so each has a scratch
// folder to itself. The usual order is fresh() to lay out files, snapshot() to keep what is there,
// one or more runs of the program, then a comparison of a second snapshot with the first.
class CommandLine : public ::testing::Test {
 protected:
  // Called again for each row of a table, so that a row starts from its own files and not from
  // what the row before it left behind.
  void fresh(const Files& files) { folder_.reset(files); }
  Files snapshot() { return folder_.snapshot(); }
  // A check's report with its warnings one line each.
  BinaryOutcome run(std::vector<std::string> arguments) {
    // Worked out before the arguments are moved into the call below, as the vector may be empty
    // after the move. The search takes in the whole vector, so a "--check" that follows "--"
    // counts too; the program then prints nothing, and joining lines in an empty text changes
    // nothing.
    const bool check = std::find(arguments.begin(), arguments.end(), "--check") != arguments.end();
    BinaryOutcome outcome = runBinary(dir_, withArguments(std::move(arguments)));
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and this function
    // has one to return. The caller gets the outcome even after a timeout and goes on to its own
    // checks.
    EXPECT_FALSE(outcome.timedOut) << "still running after its time limit";
    // Long warnings are broken over several lines in the real output. Joined again, a phrase can
    // be found with a plain find(). Tests that look at the line breaks or at the raw bytes call
    // runBinary() themselves.
    if (check) outcome.out = unwrapped(outcome.out);
    return outcome;
  }

  ScratchFolder folder_;
  // Bound to the path that folder_ holds, so it must stay declared after folder_: members are
  // initialized in the order of their declaration.
  const fs::path& dir_ = folder_.path();
};

// Two options in two folders make four runs. In either folder a run proper would leave a trace, an
// error record in the empty one and an addition in the other, so an unchanged folder shows that
// the option ended the program before any work began.
TEST_F(CommandLine, HelpAndVersionWriteTheirTextAndNothingElse) {
  struct Case {
    const char* argument;
    std::vector<std::string> mustSay;
  };
  // The version text is joined from adjacent literals, so SKELDARN_VERSION must be a macro that
  // expands to a string literal. The sample record in the help has a line feed on both sides,
  // which makes it stand on a line of its own.
  const Case cases[] = {
      {"--help",
       {"Usage: skeldarn", "SKELDARN.CFG", "SKELDARN.DAT", "SKELDARN.ERR", "always 0", "--check", "--exit-status",
        "\nError  53  on line  0 \n", "man skeldarn"}},
      {"--version", {"skeldarn " SKELDARN_VERSION "\n"}},
  };
  // A folder in which a run would write SKELDARN.ERR, and one it would add to.
  const Files folders[] = {{}, {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}}};
  for (const auto& c : cases) {
    for (const auto& folder : folders) {
      SCOPED_TRACE(c.argument);
      fresh(folder);
      // Taken after the files are laid out and before the program starts; the comparison at the
      // end of the loop would prove nothing if it came later.
      Files before = snapshot();
      auto outcome = run({c.argument});
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      // Looks for phrases and not for the whole text, so the help can be reworded around them. The
      // full output is printed with a failure.
      for (const auto& text : c.mustSay) EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
      EXPECT_TRUE(sameFolder(snapshot(), before));
    }
  }
}

// The folder is empty, so a run proper fails on the missing configuration and leaves one file,
// SKELDARN.ERR with record 53. Finding just that file shows that the run took place and that none
// of the words was taken for an option.
TEST_F(CommandLine, WordsThatAreNoOptionsAreIgnoredAndTheRunIsTheSame) {
  fresh({});
  // "/?" is how Windows asks for help; here it is a word like any other.
  auto outcome = run({"nightly", "-", "members", "/?", "/help"});
  // The run recorded an error and still ends with 0, since --exit-status was not given.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(sameFolder(snapshot(), {{"SKELDARN.ERR", record(53)}}));
}

// A folder for each way a run ends; the run with --exit-status must write
// every file byte for byte as the run without it, and say the same.
// A run that records an error says so on standard error, in one line, and
// only when asked: the record, its meaning, and the file and step it failed
// at, names shown as --check shows them. A fatal report stays alone.
TEST_F(CommandLine, ExitStatusOnRequestTellsHowTheRunEnded) {
  // One row: the folder, the arguments of the second run, and the status expected of it. The first
  // run takes no arguments and must end with 0 in all rows, even those with status 2 here.
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> arguments;
    int status;
    // Left empty in the rows with status 2, where the fatal report appears with and without the
    // option and nothing may be added to it.
    std::string said = "";  // on standard error besides what a run without the option says
    StandardError standardError = StandardError::Captured;
  };
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc\r\n"}, {"SKELDARN.DAT", "abc\r\nx\r\nabc"}};
  auto with = [&](const Files& extra) { return overlaid(good, extra); };
  const std::string recorded = "skeldarn: recorded in SKELDARN.ERR: Error  ";
  // Short enough to be read as a field and as a line of the match list, since 32697 is below the
  // limit of 32750, but too long once the rest of the activity line is put around it. That line
  // must exceed 32750, so the text around the identity takes at least 54 bytes. The failure thus
  // comes while the line is made and not while the input is read.
  const std::string longIdentity(32697, 'i');
  // The rows go from runs that record nothing (status 0) through runs that record an error (1) to
  // runs whose error log cannot be written (2). The row with a closed standard error expects no
  // text, as nobody can read it, but still wants the status.
  const Case cases[] = {
      {"two additions", good, {"--exit-status"}, 0},
      {"no equal line", with({{"SKELDARN.DAT", "other\r\n"}}), {"--exit-status"}, 0},
      {"a parameter beside it", good, {"nightly", "--exit-status", "-"}, 0},
      {"no configuration, earlier records kept", {{"SKELDARN.ERR", record(62)}}, {"--exit-status"}, 1,
       recorded + "53  on line  0 : file not found: SKELDARN.CFG\n"},
      {"an addition, then a failing activity log", with({{"ACTIVITY.LOG/x", ""}}), {"--exit-status"}, 1,
       recorded + "75  on line  0 : access refused: the activity log \"ACTIVITY.LOG\" named in SKELDARN.CFG\n"},
      {"no source", {{"SKELDARN.CFG", kStandardConfig}}, {"--exit-status"}, 1,
       recorded + "53  on line  0 : file not found: the source file \"SOURCE.TXT\" named in SKELDARN.CFG\n"},
      {"a source name with a control and a quote, shown as --check shows it",
       {{"SKELDARN.CFG", "S\x1b[2J\"x,T,A"}}, {"--exit-status"}, 1,
       recorded + "53  on line  0 : file not found: the source file \"S\"\\x1B\"[2J\"\"x\" named in SKELDARN.CFG\n"},
      {"two paths in the configuration", with({{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST"}}), {"--exit-status"}, 1,
       recorded + "62  on line  0 : input past end: reading the 3rd field of SKELDARN.CFG (the activity-log path)\n"},
      {"one field in the source", with({{"SOURCE.TXT", "abc"}}), {"--exit-status"}, 1,
       recorded + "62  on line  0 : input past end: reading the 2nd field of the source file \"SOURCE.TXT\" named in "
                  "SKELDARN.CFG (the identity)\n"},
      {"no match list", {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}}, {"--exit-status"}, 1,
       recorded + "53  on line  0 : file not found: SKELDARN.DAT\n"},
      {"a target list in a missing folder", with({{"SKELDARN.CFG", "SOURCE.TXT,NO/T.LST,A"}}), {"--exit-status"}, 1,
       recorded + "76  on line  0 : path not found: the target list \"NO/T.LST\" named in SKELDARN.CFG\n"},
      {"a device as the target list", with({{"SKELDARN.CFG", "SOURCE.TXT,/dev/null,A"}}), {"--exit-status"}, 1,
       recorded + "54  on line  0 : bad file mode: the target list \"/dev/null\" named in SKELDARN.CFG\n"},
      {"an identity too long for its activity line",
       with({{"SOURCE.TXT", "x," + longIdentity}, {"SKELDARN.DAT", longIdentity}}), {"--exit-status"}, 1,
       recorded + "15  on line  0 : a value longer than 32750 bytes: making the line for the activity log "
                  "\"ACTIVITY.LOG\" named in SKELDARN.CFG\n"},
      {"a standard error nobody reads keeps the status", {}, {"--exit-status"}, 1, "", StandardError::ClosedPipe},
      {"the error log is a directory", {{"SKELDARN.ERR/x", ""}}, {"--exit-status"}, 2},
      {"the error log is a directory, after an addition", with({{"ACTIVITY.LOG/x", ""}, {"SKELDARN.ERR/x", ""}}),
       {"--exit-status"}, 2},
  };
  // Each row is run twice from the same files, first without arguments and then with the row's
  // own. The first run supplies what the second is held to: the files written and the text on
  // standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    // Both runs must see the same time. Activity lines carry a time stamp, so with the real clock
    // the two folders could differ by a second and the byte-for-byte comparison would fail now and
    // then.
    BinaryRun plain = withFixedClock("2026-03-04 05:06:07");
    plain.standardError = c.standardError;
    auto without = runBinary(dir_, plain);
    Files written = snapshot();
    // Laid out again because the first run has already appended to its files; a second run on top
    // of them would add its lines after those.
    fresh(c.files);
    // A copy of the first run's settings, so that the clock and the kind of standard error are the
    // same and the arguments alone differ.
    BinaryRun asked = plain;
    asked.arguments = c.arguments;
    auto outcome = runBinary(dir_, asked);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(without.status, 0) << "without the option the status is 0";
    EXPECT_EQ(outcome.out, "");
    // A fatal report is written whether or not the option is given, so the rows with status 2 are
    // left out of this check.
    if (c.status != 2) {
      EXPECT_EQ(without.err, "") << "without the option a recorded error is not said";
    }
    // For a recorded error the first text is empty and the row's line is all there may be. For a
    // fatal report the row's text is empty, and the report must be the same as without the option.
    EXPECT_EQ(outcome.err, without.err + c.said);
    EXPECT_TRUE(sameFolder(snapshot(), written)) << "against a run without the option";
    // Holds in both directions: the output begins with the fatal report when the status is 2, and
    // does not begin with it when the status is anything else. A find() result of 0 means "at the
    // very start"; a match further on, or none, counts as false.
    EXPECT_EQ(c.status == 2, outcome.err.find("skeldarn: Error 75 at pgm-ctr:") == 0) << outcome.err;
  }
}

// Each row is tried in a folder where a run would make an addition and in an empty one where it
// would record an error. If the refusal came after any part of a run, one of the two folders would
// show it.
TEST_F(CommandLine, AWordThatLooksLikeAnOptionAndIsNoneIsRefusedBeforeAnythingIsTouched) {
  struct Case {
    std::vector<std::string> arguments;
    std::string refused;  // as the refusal shows it
    bool lookAlike = false;  // refused for a dash that is no ASCII hyphen
    // Decides how the refused word is shown. Under C.UTF-8 a dash of several bytes appears as the
    // character it is; the last row sets "C", where the same three bytes must come out as
    // \xE2\x80\x94.
    const char* locale = "C.UTF-8";
  };
  // The literals are split after a hex escape because the escape takes in all hex digits that
  // follow: in "\x94check" the letter c would become part of the number. Two rows pin the order of
  // decisions: a wrong word is refused although --help stands before it, and of two wrong words
  // the first is named.
  const Case cases[] = {
      {{"--chek"}, "--chek"},
      {{"-h"}, "-h"},
      {{"--dry-run"}, "--dry-run"},
      {{"--exit-status=1"}, "--exit-status=1"},
      {{"--Help"}, "--Help"},
      {{"nightly", "--verbose"}, "--verbose"},
      {{"--help", "-x"}, "-x"},
      {{"--check", "--exit-status", "--chek", "--dry-run"}, "--chek"},
      // What a terminal would act on is shown as bytes.
      {{"--a\x1b[2J\tb"}, "--a\\x1B[2J\\tb"},
      // Dashes that only look like hyphens, as copying out of a document
      // gives: em dash, en dash, minus signs, and the rest of the family.
      {{"\xE2\x80\x94" "check"}, "\xE2\x80\x94" "check", true},
      {{"\xE2\x80\x93" "check"}, "\xE2\x80\x93" "check", true},
      {{"\xE2\x88\x92\xE2\x88\x92" "help"}, "\xE2\x88\x92\xE2\x88\x92" "help", true},
      {{"-\xE2\x88\x92" "exit-status"}, "-\xE2\x88\x92" "exit-status", true},
      {{"\xE2\x80\x90\xE2\x80\x91" "help"}, "\xE2\x80\x90\xE2\x80\x91" "help", true},
      {{"\xE2\x80\x92" "check"}, "\xE2\x80\x92" "check", true},
      {{"nightly", "\xE2\x80\x95" "check"}, "\xE2\x80\x95" "check", true},
      {{"\xEF\xB9\x98" "check"}, "\xEF\xB9\x98" "check", true},
      {{"\xEF\xB9\xA3\xEF\xB9\xA3" "help"}, "\xEF\xB9\xA3\xEF\xB9\xA3" "help", true},
      {{"\xEF\xBC\x8D\xEF\xBC\x8D" "check"}, "\xEF\xBC\x8D\xEF\xBC\x8D" "check", true},
      {{"\xE2\x80\x94"}, "\xE2\x80\x94", true},
      {{"--check", "\xE2\x80\x94" "exit-status"}, "\xE2\x80\x94" "exit-status", true},
      {{"\xE2\x80\x94" "check"}, "\\xE2\\x80\\x94check", true, "C"},
  };
  // A folder a run would add to, and one where it would record an error.
  const Files folders[] = {{{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}},
                           {}};
  for (const auto& c : cases) {
    for (const auto& folder : folders) {
      SCOPED_TRACE(c.refused);
      fresh(folder);
      Files before = snapshot();
      BinaryRun how = withArguments(c.arguments);
      // env sets the locale and then replaces itself with the program, so the status and the
      // output seen below are the program's own.
      how.wrapper = {"env", std::string("LC_ALL=") + c.locale};
      auto outcome = runBinary(dir_, how);
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.out, "");
      // The whole text is compared, so nothing may be added to the refusal. The remark on ASCII
      // hyphens belongs to the first line, between the closing quote and the line end, and comes
      // with the look-alike dashes alone.
      EXPECT_EQ(outcome.err, "skeldarn: unrecognized option '" + c.refused + "'" +
                                 (c.lookAlike ? " (options begin with two ASCII hyphens)" : "") +
                                 "\nTry 'skeldarn --help' for more information.\n");
      EXPECT_TRUE(sameFolder(snapshot(), before));
    }
  }
}

// "--" ends the options, as in every GNU program: what follows it is never
// an option, nor refused, and is ignored as a word that is no option is.
TEST_F(CommandLine, TwoHyphensEndTheOptions) {
  // The folder is empty in all rows, so each one is a run that records error 53. Status and
  // standard error then tell whether --exit-status was taken as an option.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::string said =
      "skeldarn: recorded in SKELDARN.ERR: Error  53  on line  0 : file not found: SKELDARN.CFG\n";
  // Position is what counts: --exit-status after "--" has no effect (status 0), while before it
  // the option holds (status 1), and the "--chek" and the second "--" that follow are ignored. The
  // character of the last row shares its first two bytes, E2 80, with the em and en dashes, so a
  // test of those two bytes alone would wrongly refuse it.
  const Case cases[] = {
      {{"--"}, 0, ""},
      {{"--", "--chek"}, 0, ""},
      {{"--", "--check", "--help", "--version"}, 0, ""},
      {{"--", "\xE2\x80\x94" "check"}, 0, ""},
      {{"--", "--exit-status"}, 0, ""},
      {{"--exit-status", "--", "--chek", "--"}, 1, said},
      {{"nightly", "--", "-x"}, 0, ""},
      // A word that starts with another character is no option.
      {{"\xE2\x80\x96" "check"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    fresh({});
    auto outcome = run(c.arguments);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    // The record in the folder proves that a run took place. Without it a row with status 0 and no
    // output could also be a program that did nothing.
    EXPECT_TRUE(sameFolder(snapshot(), {{"SKELDARN.ERR", record(53)}})) << "not a run";
  }
}

// --version names the holder and the licence as the package's copyright
// file gives them, in lines a terminal of 80 columns shows whole.
TEST_F(CommandLine, VersionGivesTheCopyrightAndTheLicenceOfThePackage) {
  std::string holder, licence;
  {
    std::istringstream copyright(readFile(SKELDARN_COPYRIGHT_FILE));
    bool inLicence = false;
    // A small state machine: a line that begins with "License: " opens the licence, the lines
    // after it that begin with a blank belong to it, and the first line without that blank closes
    // it, or opens another licence if it is such a header itself.
    for (std::string line; std::getline(copyright, line);) {
      if (line.starts_with("Copyright: ")) holder = line.substr(11);
      if (inLicence && line.starts_with(" ")) {
        // Drops the one leading blank and joins the lines with a single blank, so " a b" and " c"
        // become "a b c". The program's output is brought to the same form below, which lets the
        // two be compared wherever each of them breaks its lines.
        licence += (licence.empty() ? "" : " ") + line.substr(1);
      } else {
        inLicence = line.starts_with("License: ");
      }
    }
  }
  // A file whose layout had changed would leave these empty. The test stops here, so that such a
  // failure points at the reading of the file and not at the program's output.
  ASSERT_FALSE(holder.empty());
  ASSERT_FALSE(licence.empty());
  fresh({});
  auto outcome = run({"--version"});
  EXPECT_EQ(outcome.status, 0);
  // The start of the output is compared exactly, up to and including "License: "; what follows is
  // the licence text as the program wraps it.
  const std::string head = "skeldarn " SKELDARN_VERSION "\nCopyright (C) " + holder + ".\nLicense: ";
  ASSERT_TRUE(outcome.out.starts_with(head)) << outcome.out;
  std::string rest = outcome.out.substr(head.size());
  ASSERT_TRUE(rest.ends_with("\n")) << outcome.out;
  // The final line end is taken off first, as the replacement below would otherwise turn it into a
  // trailing blank that the licence does not have.
  rest.pop_back();
  std::replace(rest.begin(), rest.end(), '\n', ' ');
  EXPECT_EQ(rest, licence);
  std::istringstream lines(outcome.out);
  // Counts bytes and allows at most 79, so a terminal of 80 columns has one to spare.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

// Three options against three kinds of broken output, nine runs in all. Each must end with a
// status of its own choosing, name the cause on standard error and leave the folder as it was.
TEST_F(CommandLine, AReportThatCannotBeWrittenIsAFailure) {
  struct Output {
    StandardOutput where;
    std::string why;
  };
  // The texts are the system's own descriptions of the write errors: a full device, a descriptor
  // that is not open, and a pipe whose reader has gone.
  const Output outputs[] = {
      {StandardOutput::Full, "No space left on device"},
      {StandardOutput::Closed, "Bad file descriptor"},
      {StandardOutput::ClosedPipe, "Broken pipe"},
  };
  // A good folder: the check's report is there to be written.
  const Files folder = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  for (const char* option : {"--help", "--version", "--check"}) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(option) + " " + output.why);
      fresh(folder);
      Files before = snapshot();
      BinaryRun how = withArguments({option});
      how.standardOutput = output.where;
      auto outcome = runBinary(dir_, how);
      // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The
      // program must get past that to report the error and exit by itself; if it does not, the
      // signal's number is shown.
      EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
      // A check whose report is lost was not made.
      EXPECT_EQ(outcome.status, std::string(option) == "--check" ? 3 : 2);
      EXPECT_EQ(outcome.err, "skeldarn: write error: " + output.why + "\n");
      EXPECT_TRUE(sameFolder(snapshot(), before));
    }
  }
}

// Kept on one line, as unwrapped() gives it. At more than 80 characters it is broken in the raw
// output and would not be found there.
const std::string kRootWarning =
    "  - this check runs as root: a job should run as a user of its own, who owns its folder and files";

TEST_F(CommandLine, CheckOnAGoodFolderCountsTheAdditionsAndChangesNothing) {
  fresh({{"SKELDARN.CFG", "source.txt,lists\\target.lst,ACTIVITY.LOG"},
         {"Source.Txt", "x,abc\r\n"},
         {"LISTS/TARGET.LST", "old\r\n"},
         {"SKELDARN.DAT", "abc\r\nx\r\nabc\r\nabc\r\n"},
         {"SKELDARN.ERR", record(53) + record(62)}});
  // Folders their owner alone may write.
  chmod(dir_.c_str(), 0755);
  // A folder that others can write earns a warning. With such a mode the section compared below
  // would hold more than the warning about root, and an ordinary user's report would have a
  // section where none is expected.
  chmod((dir_ / "LISTS").c_str(), 0755);
  Files before = snapshot();
  auto outcome = run({"--check"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  // The last phrase stops before the time of the file's last change, which differs from one test
  // run to the next.
  for (const std::string& text : std::vector<std::string>{"\"source.txt\" -> \"Source.Txt\"", "\"LISTS/TARGET.LST\": exists; an addition appends to it",
                                 "\"ACTIVITY.LOG\": missing; an addition creates it", "Identity: \"abc\" (3 bytes)",
                                 "4 lines, 3 equal to the identity: a run makes 3 additions", "A run would succeed",
                                 "Folder: \"" + dir_.string() + "\"\n",
                                 "SKELDARN.ERR -> \"SKELDARN.ERR\": 2 records of failed runs, the last \"Error  62  on line  0 \" (the file last changed "}) {
    EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
  }
  // As root the section must hold this single warning: heading, warning and blank line are matched
  // as one text, so a second warning would break the match. For another user there must be no such
  // section.
  if (geteuid() == 0) {
    EXPECT_NE(outcome.out.find("\nWarnings\n" + kRootWarning + "\n\n"), std::string::npos) << "the one warning\n"
                                                                                         << outcome.out;
  } else {
    EXPECT_EQ(outcome.out.find("Warnings"), std::string::npos) << outcome.out;
  }
  EXPECT_TRUE(sameFolder(snapshot(), before));

  // The run then makes exactly the additions announced.
  runBinary(dir_);
  // Activity lines are stamped with the current time, so the stamps are taken out of the snapshot
  // before it is compared. The files not named here must be as they were, the earlier error
  // records among them.
  EXPECT_TRUE(sameFolder(undated(snapshot()), overlaid(before, {{"LISTS/TARGET.LST", "old\r\nabc\r\nabc\r\nabc\r\n"},
                                                               {"ACTIVITY.LOG", undatedRecord("abc") + undatedRecord("abc") +
                                                                                    undatedRecord("abc")}})));
}

// Each row holds one mistake in the files and the warning it must bring. The status stays that of
// the run to come: a bare line feed in the match list merely keeps lines from matching (0), while
// in the configuration it makes the run fail (1).
TEST_F(CommandLine, CheckWarnsOfEachTrap) {
  struct Case {
    const char* name;
    Files files;
    int status;
    // Without the bullet, which is put in front when the report is searched. The text may stop
    // before the warning's end, since it is searched for and not compared as a whole.
    std::string warning;
  };
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc\r\n"}};
  auto with = [&](Files extra) {
    Files all = good;
    for (auto& [name, bytes] : extra) all[name] = bytes;
    return all;
  };
  const Case cases[] = {
      {"match list with bare line feeds", with({{"SKELDARN.DAT", "abc\nabc\n"}}), 0,
       "SKELDARN.DAT has 2 line ends that are a line feed alone"},
      {"match list with one bare line feed", with({{"SKELDARN.DAT", "abc\nx\r\n"}}), 0,
       "SKELDARN.DAT has 1 line end that is a line feed alone"},
      {"one line that differs only in case", with({{"SKELDARN.DAT", "x\r\nABC\r\n"}}), 0,
       "1 line of SKELDARN.DAT differs from the identity only in case or in blanks at either end, and so is not equal: "
       "line 2, \"ABC\""},
      {"configuration with bare line feeds", with({{"SKELDARN.CFG", "SOURCE.TXT\nTARGET.LST\nACTIVITY.LOG\n"}}), 1,
       "SKELDARN.CFG has 3 line ends that are a line feed alone"},
      {"lines that differ only in case or blanks", with({{"SKELDARN.DAT", "x\r\nABC\r\n abc\r\nabc\t\r\nabc\r\n"}}), 0,
       "3 lines of SKELDARN.DAT differ from the identity only in case or in blanks at either end, and so are not "
       "equal; the first is line 2: \"ABC\""},
      {"a blank before a comma", with({{"SKELDARN.CFG", "SOURCE.TXT ,TARGET.LST,ACTIVITY.LOG"}}), 1,
       "the 1st field of SKELDARN.CFG (the source path) ends in 1 blank"},
      {"a Ctrl-Z that ends the list early", with({{"SKELDARN.DAT", "x\r\n\x1a" "abc\r\n"}}), 0,
       "SKELDARN.DAT has a Ctrl-Z at byte 3, which ends its data early: a run never reads the 3 bytes of text after it"},
      {"a quoted field that swallows a line end", with({{"SKELDARN.CFG", "\"SOURCE.TXT\r\nTARGET.LST\",A,B\r\n"}}), 1,
       "the 1st field of SKELDARN.CFG (the source path) holds a line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    Files before = snapshot();
    auto outcome = run({"--check"});
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    // The bullet in front ties the match to the start of a warning, so the same words elsewhere in
    // the report do not count.
    EXPECT_NE(outcome.out.find("  - " + c.warning), std::string::npos) << outcome.out;
    EXPECT_TRUE(sameFolder(snapshot(), before));
  }
}

// The number --check announces, or -1.
int announcedError(const std::string& report) {
  // The text before the number in the report. From "it records error 15" the function gives 15:
  // stoi takes the digits and stops at the first character that is none. It throws if no number
  // follows, which GoogleTest reports as a failure. The first place in the report decides.
  const std::string marker = "it records error ";
  auto at = report.find(marker);
  return at == std::string::npos ? -1 : std::stoi(report.substr(at + marker.size()));
}

// For each row the check runs first and the program then runs in the very same folder. The number,
// the named cause and the forecast as a whole must agree with what the run leaves behind, so the
// check is held against the program and not against the table alone.
TEST_F(CommandLine, CheckAnnouncesTheErrorTheRunThenRecords) {
  // The cause the check names, row by row: the shared rows, then this
  // system's own (a shared row added later is held to its number alone
  // until it is given a cause here).
  const std::map<std::string, std::string> causes = {
      {"no configuration", "opening SKELDARN.CFG"},
      {"too few paths", "the 3rd field of SKELDARN.CFG"},
      {"no source", "opening the source file \"SOURCE.TXT\""},
      {"source in a missing directory", "opening the source file"},
      {"empty source name", "opening the source file \"\""},
      {"wild source name", "opening the source file \"*.TXT\""},
      {"drive letter", "opening the source file"},
      {"one field in the source", "reading the 2nd field of the source file \"SOURCE.TXT\" (the identity)"},
      {"no match list", "opening SKELDARN.DAT"},
      {"target is a directory", "opening the target list \"TARGET.LST\""},
      {"target in a missing directory", "opening the target list"},
      {"target is a device", "opening the target list"},
      {"target is a device name", "opening the target list"},
      {"empty target name", "opening the target list"},
      {"activity log is a directory", "opening the activity log \"ACTIVITY.LOG\""},
      {"identity too long for the activity line", "too long for its activity line"},
      {"error log ending in Ctrl-Z", "opening SKELDARN.CFG"},
      {"source path too long",
       "(a value longer than 32750 bytes) in SKELDARN.ERR, reading the 1st field of SKELDARN.CFG (the source path)."},
      {"source is a directory", "opening the source file \"SRC\""},
      {"source is a device name", "opening the source file \"NULL:\""},
      {"a match-list line too long", "reading line 2 of SKELDARN.DAT."},
  };
  // Adds rows to the shared ones. The last value in a row is the error to be recorded. A field or
  // a line of 32751 bytes is one more than the limit of 32750, which gives error 15.
  const std::vector<ErrorRow> rows = errorRowsWith({
      {"drive letter", {{"SKELDARN.CFG", "C:\\SOURCE.TXT,T,A"}}, {}, 68},
      {"target is a device", {{"SKELDARN.CFG", "SOURCE.TXT,/dev/null,A"}}, {}, 54},
      {"target is a device name", {{"SKELDARN.CFG", "SOURCE.TXT,NULL:,A"}}, {}, 54},
      {"source path too long", {{"SKELDARN.CFG", std::string(32751, 'S')}}, {}, 15},
      {"source is a directory", {{"SKELDARN.CFG", "SRC,T,A"}, {"SRC/x", ""}}, {}, 75},
      {"source is a device name", {{"SKELDARN.CFG", "NULL:,T,A"}}, {}, 54},
      {"a match-list line too long", {{"SKELDARN.DAT", "zzz\r\n" + std::string(32751, 'y')}}, {}, 15},
  });
  // A cause is looked up by the row's name, and a row without one passes unnoticed. If a row were
  // renamed, its cause would no longer be tested; this loop turns that into a failure.
  for (const auto& [name, cause] : causes) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const ErrorRow& row) { return row.name == name; }))
        << "no row named \"" << name << "\"";
  }
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    fresh(startOf(row));
    Files before = snapshot();
    auto check = run({"--check"});
    EXPECT_EQ(check.status, 1) << check.out;
    if (auto cause = causes.find(row.name); cause != causes.end()) {
      EXPECT_NE(check.out.find(cause->second), std::string::npos) << cause->second << "\n" << check.out;
    }
    // Must come before the run, which works in the same folder and changes it.
    EXPECT_TRUE(sameFolder(snapshot(), before)) << "the check changed the folder";
    EXPECT_EQ(announcedError(check.out), row.number) << check.out;
    BinaryOutcome ran = runBinary(dir_);
    EXPECT_FALSE(ran.timedOut);
    EXPECT_TRUE(sameFolder(snapshot(), endOf(row))) << check.out;
    // The whole forecast, as the check agreement sweep holds it for the
    // rows with an error log there.
    EXPECT_EQ(forecastOf(check.out), resultOf(before, snapshot(), ran.err)) << check.out << ran.err;
  }
}

// The match list has no line equal to "abc", so no addition is made and the target list is never
// opened. The check still tells that it could not be opened (error 76) but ends with 0, and the
// run leaves the folder as it was.
TEST_F(CommandLine, CheckOfAWrongTargetWithoutAMatchIsNoFailure) {
  // A run notices a wrong target list only at its first addition.
  fresh({{"SKELDARN.CFG", "SOURCE.TXT,NO\\T.LST,A"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "other\r\n"}});
  Files before = snapshot();
  auto check = run({"--check"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("cannot be opened (error 76, path not found)"), std::string::npos) << check.out;
  runBinary(dir_);
  EXPECT_TRUE(sameFolder(snapshot(), before));
}

// File modes do not hold root back, so both programs run as an ordinary user here. Otherwise, in a
// test run as root, the read-only target would be written and no error 75 would appear.
TEST_F(CommandLine, CheckOfAReadOnlyTargetAsAnOrdinaryUser) {
  fresh({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}, {"TARGET.LST", "old\r\n"}});
  chmod((dir_ / "TARGET.LST").c_str(), 0444);
  Files before = snapshot();
  NobodyProgram nobody;
  BinaryRun asUser = nobody.how();
  asUser.arguments = {"--check"};
  auto check = runBinary(dir_, asUser);
  runBinary(dir_, nobody.how());
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_EQ(announcedError(check.out), 75) << check.out;
  // The check and the run are both over by now, and the single record 75 is the whole difference:
  // the check wrote nothing, and the run changed neither the target nor any other file.
  EXPECT_TRUE(sameFolder(snapshot(), overlaid(before, {{"SKELDARN.ERR", record(75)}})));
}

// Holds what a row's folder needs while the program runs in it (a lock).
using Hold = std::shared_ptr<void>;

// A lock of the open file itself, which the test's own reading of the file
// (a snapshot) does not release, as it would a process's lock.
Hold lockedByThisProcess(const fs::path& file) {
  // Opened for writing as well, since a write lock needs a descriptor that may write. O_CLOEXEC
  // keeps the descriptor out of the programs the test starts, so closing it in this process ends
  // the lock.
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroed, so that start and length are 0, which locks from the first byte to the end of the file
  // however far it grows. This kind of lock also requires the pid field to be 0.
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
  // Hold is a pointer to void, so the cleanup has to come with it. The descriptor lives in an int
  // on the heap; when the last copy of the hold goes, the deleter closes the file, which releases
  // the lock, and frees the int.
  return Hold(new int(fd), [](void* held) {
    close(*static_cast<int*>(held));
    delete static_cast<int*>(held);
  });
}

// Leaves a socket entry in the folder, as a file that exists and cannot be opened like an ordinary
// one.
void bindSocket(const fs::path& file) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and one byte is left out of the copy, so the path stays terminated. It
  // has to fit the field less that byte; a longer one would be cut and name another entry.
  std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  close(fd);  // the entry stays, with nobody listening
}

// The process that holds the lock a row's `prepare` took last.
pid_t lockHolder = 0;

// A lock on the file held by a process of its own, of `user`: the check
// must name it and its user. It is killed when the hold is let go.
Hold lockedByAnotherProcess(const fs::path& file, uid_t user) {
  // Two pipes join the processes. Over the first the child reports that it has the lock; on the
  // second it waits until the test closes its end. So the program under test starts only after the
  // lock is there, and the lock lasts as long as the hold.
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return Hold();
  pid_t child = fork();
  if (child < 0) {
    // Without a child there is nobody to use the pipes, so all four ends are closed here. The
    // empty hold lets the row go on without a lock, with the failure already recorded.
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return Hold();
  }
  if (child == 0) {
    alarm(30);  // never outlives a test that failed before it let go
    close(ready[0]);
    // The child must give up its own copy of the writing end. While it kept one, its read below
    // would never see the end of the pipe when the test lets go.
    close(release[1]);
    // The order matters: once the user id is an ordinary user's, the process may no longer change
    // its groups. The test must therefore run as root. The file is opened after this step, so the
    // lock needs a file that this user may read and write.
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(1);
    int fd = open(file.c_str(), O_RDWR);
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A lock owned by the process, not by the open file as in lockedByThisProcess(): the system
    // then tells who asks the pid of the holder, which the check has to show. The call does not
    // wait; if the lock is taken, the child ends at once.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(2);
    (void)!write(ready[1], "x", 1);
    char byte;
    (void)!read(release[0], &byte, 1);  // until the test lets go
    // Ends without the exit handlers and buffered output copied from the test process by fork;
    // exit() would run them a second time.
    _exit(0);
  }
  // With the parent's copy of this end closed, a child that dies before it has the lock closes the
  // last one. The poll below then returns at once and the read gives 0 bytes, so the failure shows
  // without the full five seconds.
  close(ready[1]);
  close(release[0]);
  pollfd taken{ready[0], POLLIN, 0};
  char byte = 0;
  // poll() bounds the wait to 5000 ms, and the read is made only when something is there, so a
  // child that hangs cannot hang the test.
  EXPECT_TRUE(poll(&taken, 1, 5000) == 1 && read(ready[0], &byte, 1) == 1) << "the lock was not taken in time";
  close(ready[0]);
  // Lets the caller put the real pid in place of "{holder}" in the texts it expects.
  lockHolder = child;
  // Letting go closes the pipe, which ends the child's read, and then kills it in case it is stuck
  // elsewhere. Waiting for it comes last: it removes the dead process and makes sure that the lock
  // is gone before the next files are laid out.
  return Hold(new std::pair<pid_t, int>(child, release[1]), [](void* hold) {
    auto* held = static_cast<std::pair<pid_t, int>*>(hold);
    close(held->second);
    kill(held->first, SIGKILL);
    waitpid(held->first, nullptr, 0);
    delete held;
  });
}

// Gives the entry (a link itself, not what it leads to) to `user`.
void giveTo(const fs::path& entry, uid_t user) {
  // The group gets the same number as the user. Giving a file to another user needs root's rights.
  EXPECT_EQ(lchown(entry.c_str(), user, user), 0) << entry << ": " << std::strerror(errno);
}

// A folder, what a run in it does, and what the check must say of it.
struct ForecastCase {
  const char* name;
  Files files;
  // As the rows use them, the three numbers are the error recorded in SKELDARN.ERR, the error of
  // the fatal report, and the additions made. {15, 0, 1} is one addition and then a recorded error
  // 15; {0, 75, 0} is a fatal report alone.
  RunResult expected;
  std::vector<std::string> mustSay = {};  // "{holder}" stands for the lock holder's pid
  // The hold it returns is kept while the program runs. A function that only changes modes or
  // owners returns an empty one.
  std::function<Hold(const fs::path&)> prepare = nullptr;  // after the files are laid out, before each program
  bool asNobody = false;
  std::vector<std::string> wrapper = {};
  // Phrases the report must lack, such as "refuses" for a path that a run follows.
  std::vector<std::string> mustNotSay = {};
};

// Adds to the fixture one routine that puts a row through both programs: the check on one
// laying-out of the files, the run on a second. Both are compared with the result written in the
// row, so neither can hide an error of the other.
class CheckAgainstRun : public CommandLine {
 protected:
  // The check's forecast and the run's result must both be the row's.
  void expectRunAsForecast(const ForecastCase& c) {
    SCOPED_TRACE(c.name);
    // Built only for rows that ask for it, and kept until the end of the function because both
    // programs take their settings from it.
    std::optional<NobodyProgram> nobody;
    if (c.asNobody) nobody.emplace();
    // The check waits for nothing; a run waits up to about ten seconds for
    // a locked file, and the limit fails a wait far past that.
    auto how = [&](std::vector<std::string> arguments, std::chrono::seconds limit) {
      BinaryRun chosen = nobody ? nobody->how() : BinaryRun{};
      chosen.wrapper = c.wrapper;
      chosen.arguments = std::move(arguments);
      chosen.timeLimit = limit;
      return chosen;
    };
    // One row's wrapper removes the working directory before it starts the program. A folder that
    // is gone is taken as empty, so that the comparison can still be made.
    auto folderNow = [&] { return fs::exists(dir_) ? snapshot() : Files{}; };
    fresh(c.files);
    // Cleared so that a row without a lock holder cannot show the pid left by the row before.
    lockHolder = 0;
    Hold held = c.prepare ? c.prepare(dir_) : Hold();
    // Taken after the preparation, so that the links, sockets, modes and owners it set up belong
    // to the starting state and are not put down to the program.
    const Files before = folderNow();
    // Three seconds are far below the ten or so that a run spends on a locked file, so a check
    // that waited would be stopped and reported by the next line.
    BinaryOutcome check = runBinary(dir_, how({"--check"}, std::chrono::seconds(3)));
    EXPECT_FALSE(check.timedOut) << "the check waited";
    check.out = unwrapped(check.out);
    EXPECT_EQ(check.status, checkStatusOf(c.expected)) << check.out;
    EXPECT_EQ(forecastOf(check.out), c.expected) << check.out;
    // Copied and not referenced, because the placeholder is replaced in the copy. 8 is the length
    // of "{holder}"; one placeholder is replaced in each text.
    for (std::string text : c.mustSay) {
      if (auto at = text.find("{holder}"); at != std::string::npos) text.replace(at, 8, std::to_string(lockHolder));
      EXPECT_NE(check.out.find(text), std::string::npos) << text << "\n" << check.out;
    }
    for (const auto& text : c.mustNotSay) EXPECT_EQ(check.out.find(text), std::string::npos) << text << "\n" << check.out;
    if (fs::exists(dir_)) {
      EXPECT_TRUE(sameFolder(snapshot(), before)) << "the check changed the folder";
    }

    // The first hold is given up before the files are laid out again, and the preparation is then
    // repeated on the new files. A lock or a mode set on the old ones would not count for them.
    held.reset();
    fresh(c.files);
    held = c.prepare ? c.prepare(dir_) : Hold();
    // A run that records 70 sat out the lock wait: the short-wait program's.
    const bool waits = c.expected.recorded == 70 && !c.asNobody;
    // A run that waits for a lock uses the program with the short wait and gets that wait plus
    // three seconds. The others get 13 seconds, above the ten or so of the normal wait; this
    // includes a run as another user, which keeps its own program. The check before it stays with
    // the standard program.
    BinaryRun running = how({}, waits ? kShortWait + std::chrono::seconds(3) : std::chrono::seconds(13));
    if (waits) running.program = kShortWaitProgram;
    BinaryOutcome ran = runBinary(dir_, running);
    EXPECT_FALSE(ran.timedOut) << "the run waited far past its wait";
    // The starting state is the snapshot made before the check. It serves here too, since the
    // folder was laid out and prepared in the same way for the run.
    EXPECT_EQ(resultOf(before, folderNow(), ran.err), c.expected) << ran.err;
  }
};

// The check reads the configuration and the match list twice, once as a
// run reads them and once for what it reports: an input another process
// holds locked is waited for once, as long as a run waits for it, and then
// read all the same. The short-wait program's wait: twice it is longer
// than the bound.
TEST_F(CheckAgainstRun, ALockedInputIsWaitedForOnceAsARunWaits) {
  for (const char* locked : {"SKELDARN.CFG", "SKELDARN.DAT"}) {
    SCOPED_TRACE(locked);
    fresh({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}});
    // Held to the end of the loop's body, so for the whole check. The program has to give up
    // waiting by itself and read the file while it is still locked.
    Hold held = lockedByThisProcess(dir_ / locked);
    BinaryRun how;
    how.program = kShortWaitProgram;
    how.arguments = {"--check"};
    // Longer than two waits, so a check that waits twice still ends by itself and is caught by the
    // upper bound on its time, with the message that says so.
    how.timeLimit = 2 * kShortWait + std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();
    BinaryOutcome check = runBinary(dir_, how);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(check.timedOut);
    // Only waiting is lost to the lock: the check reads the file afterwards and announces a run
    // that succeeds.
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_GT(took, kShortWaitAtLeast) << "the check did not wait as a run does";
    EXPECT_LT(took, kShortWaitAtMost) << "the check waited twice";
  }
}

// Folders where the check once said one thing and the run did another.
TEST_F(CheckAgainstRun, CheckForecastsWhatTheRunThenDoes) {
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  auto with = [&](Files extra) { return overlaid(good, extra); };
  // Puts another target list into the configuration, over the base folder and any further files of
  // the row.
  auto naming = [&](const std::string& target, Files extra = {}) {
    return overlaid(with(extra), {{"SKELDARN.CFG", "SOURCE.TXT," + target + ",ACTIVITY.LOG"}});
  };
  // In the row with the working directory removed, the shell deletes the folder and then turns
  // into the program: "$0" is the first word after the script, and "$@" the rest. rmdir needs an
  // empty folder, so the row has no files. In the row with two source names, the third argument
  // takes SOURCE.TXT out; the program picks "Source.txt", whose identity "zzz" matches no line, so
  // no addition follows. The other entry, with "abc", would have given one.
  const ForecastCase cases[] = {
      {"target list locked by another process", with({{"TARGET.LST", "old\r\n"}}), {70, 0, 0},
       {"\"TARGET.LST\": locked by another process: a run waits about ten seconds for it, then gives error 70"},
       [](const fs::path& dir) { return lockedByThisProcess(dir / "TARGET.LST"); }},
      {"activity log locked by another process", with({{"ACTIVITY.LOG", ""}}), {70, 0, 0},
       {"opening the activity log \"ACTIVITY.LOG\""},
       [](const fs::path& dir) { return lockedByThisProcess(dir / "ACTIVITY.LOG"); }},
      {"working directory removed", {}, {0, 76, 0}, {"the working directory cannot be found"}, nullptr, false,
       {"sh", "-c", "rmdir \"$(pwd)\" && exec \"$0\" \"$@\""}},
      {"configuration with line feeds alone", with({{"SKELDARN.CFG", "SOURCE.TXT\nTARGET.LST\nACTIVITY.LOG\n"}}),
       {62, 0, 0}, {"\"SOURCE.TXTTARGET.LSTACTIVITY.LOG\": not opened: a run stops before it"}, nullptr, false, {},
       {"error 53"}},
      {"match list that cannot be read", good, {75, 0, 0},
       {"SKELDARN.DAT -> \"SKELDARN.DAT\": cannot be opened (error 75, access refused)"},
       [](const fs::path& dir) { chmod((dir / "SKELDARN.DAT").c_str(), 0); return Hold(); }, true},
      {"source names that differ only in case", overlaid(good, {{"source.txt", "x,abc"}, {"Source.txt", "x,zzz"}}, {"SOURCE.TXT"}),
       {0, 0, 0}, {"the source file \"SOURCE.TXT\" matches 2 entries that differ only in case; a run takes \"Source.txt\""}},
      {"dangling link into a missing folder as target list", with({{"TARGET.LST", linkTo("nodir/x")}}), {76, 0, 0}},
      {"dangling link into a folder as target list", with({{"TARGET.LST", linkTo("sub/x")}, {"sub", kDirectory}}),
       {0, 0, 1}, {"missing; an addition creates it"}},
      {"socket as target list", good, {68, 0, 0}, {},
       [](const fs::path& dir) { bindSocket(dir / "TARGET.LST"); return Hold(); }},
      {"terminal as target list, with no terminal", naming("/dev/tty"), {68, 0, 0}},
      {"line too long after an equal line", with({{"SKELDARN.DAT", "abc\r\nx\r\n" + std::string(32751, 'y')}}),
       {15, 0, 1}, {"it makes 1 addition first (creating \"TARGET.LST\" and \"ACTIVITY.LOG\"); then it records error 15"}},
      {"folder on the way that cannot be entered", naming("sub/t.lst", {{"SUB/T.LST", ""}, {"sub", kDirectory}}),
       {75, 0, 0}, {"\"sub/t.lst\" -> cannot be opened (error 75"},
       [](const fs::path& dir) { chmod((dir / "sub").c_str(), 0); return Hold(); }, true},
      {"target list that may be written but not read", with({{"TARGET.LST", ""}}), {75, 0, 0}, {},
       [](const fs::path& dir) { chmod((dir / "TARGET.LST").c_str(), 0222); return Hold(); }, true},
      {"error log that is a directory", {{"SKELDARN.ERR", kDirectory}}, {0, 75, 0},
       {"SKELDARN.ERR -> \"SKELDARN.ERR\": cannot be read (error 75, access refused); cannot be written (error 75"}},
      {"error log missing in a folder that cannot be written", good, {0, 75, 0},
       {"SKELDARN.ERR -> \"SKELDARN.ERR\": missing; cannot be written (error 75"},
       [](const fs::path& dir) { chmod(dir.c_str(), 0555); return Hold(); }, true, {}, {"a failed run creates it"}},
  };
  for (const auto& c : cases) expectRunAsForecast(c);
}

// Paths another user could steer, in a folder anyone may write, and the
// rows beside them that a run still follows: each refused name is told
// with the rule it breaks, with where its links lead, and the check's
// status is what the run then does. Mostly checked as root, as a job run
// as root is what such paths are aimed at.
TEST_F(CheckAgainstRun, CheckTellsWhyAPathAnotherUserCouldSteerIsRefused) {
  // Skipped and not failed for an ordinary user, who cannot give files away.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the other users' links and files are made with chown";
  constexpr uid_t kOther = 4242;  // a user of no passwd entry
  const std::string other = std::to_string(kOther);
  const std::string folder = dir_.string();
  // SECRET is the file of root's that the planted links lead to. It lies in the folder, so it is
  // part of the snapshots, and a write through a link would show there.
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"},
                      {"SECRET", "root's own\r\n"}};
  auto with = [&](Files extra) { return overlaid(good, extra); };
  auto naming = [&](const std::string& target, const std::string& activity, Files extra = {}) {
    return overlaid(with(extra), {{"SKELDARN.CFG", "SOURCE.TXT," + target + "," + activity}});
  };
  // `entries` given to the other user once laid out.
  auto givenToOther = [&](std::vector<std::string> entries, std::function<void(const fs::path&)> more = nullptr) {
    // Returns a function that is called long after this one has ended, so the list and the extra
    // step are captured by value. The extra step, a change of mode in these rows, comes before the
    // files change hands.
    return [entries, more](const fs::path& dir) {
      if (more) more(dir);
      for (const auto& entry : entries) giveTo(dir / entry, kOther);
      return Hold();
    };
  };
  const std::string refused = ": a run refuses it";
  // The text names the three owners whose links are followed: root, the user of the check, and the
  // owner of what the link leads to. So user 4242's link to SECRET is refused, while the same
  // user's link to THEIRS, which is also that user's file, is followed in a later row.
  const std::string linkRule =
      ", who is not root, not the user of this check and not the owner of what the link leads to" + refused;
  // A refused path ends like one that may not be opened, with error 75: recorded for an input, the
  // target or the activity log, fatal for the error log. The kernel file gives 54 instead, as a
  // device does. The rows in the second half expect one addition, and several also require that
  // the word "refuses" is absent, so a rule that became too strict would show here.
  const ForecastCase cases[] = {
      {"target list a link another user planted, to root's file", with({{"TARGET.LST", linkTo("SECRET")}}),
       {75, 0, 0},
       {"target list    \"TARGET.LST\" -> \"TARGET.LST\", linked to \"" + folder + "/SECRET\"",
        "  - the target list \"TARGET.LST\" leads through a link owned by user " + other + linkRule,
        "in SKELDARN.ERR, opening the target list \"TARGET.LST\"", kRootWarning},
       givenToOther({"TARGET.LST"})},
      {"error log a link another user planted", {{"SKELDARN.ERR", linkTo("SECRET")}, {"SECRET", "root's own\r\n"}},
       {0, 75, 0},
       {"error log      SKELDARN.ERR -> \"SKELDARN.ERR\", linked to \"" + folder + "/SECRET\"",
        "  - SKELDARN.ERR leads through a link owned by user " + other + linkRule},
       givenToOther({"SKELDARN.ERR"})},
      {"source a link another user planted, to a file root alone may read", with({{"SOURCE.TXT", linkTo("SECRET")}}),
       {75, 0, 0}, {"  - the source file \"SOURCE.TXT\" leads through a link owned by user " + other + linkRule},
       givenToOther({"SOURCE.TXT"}, [](const fs::path& dir) { chmod((dir / "SECRET").c_str(), 0600); })},
      {"a link planted in another user's sub-folder",
       naming("TARGET.LST", "LOGS/ACTIVITY.LOG", {{"LOGS/ACTIVITY.LOG", linkTo("../SECRET")}}), {75, 0, 0},
       {"  - the activity log \"LOGS/ACTIVITY.LOG\" leads through a link owned by user " + other + linkRule},
       givenToOther({"LOGS", "LOGS/ACTIVITY.LOG"})},
      {"a sub-folder that is a link another user planted, to root's folder",
       naming("TARGET.LST", "LOGS/ACTIVITY.LOG", {{"LOGS", linkTo("ROOTS")}, {"ROOTS/ACTIVITY.LOG", "old\r\n"}}),
       {75, 0, 0},
       {"  - the activity log \"LOGS/ACTIVITY.LOG\" leads through a link owned by user " + other + linkRule},
       givenToOther({"LOGS"})},
      {"target list a hard link to root's file", with({}), {75, 0, 0},
       {"  - the target list \"TARGET.LST\" has more than one hard link, in a folder that users other than its owner"
        " (user 0) can write" + refused},
       [](const fs::path& dir) {
         // Made here because it must share its file with SECRET, not merely its contents. The
         // second name is what raises the link count that the check reports.
         EXPECT_EQ(link((dir / "SECRET").c_str(), (dir / "TARGET.LST").c_str()), 0) << std::strerror(errno);
         return Hold();
       }},
      {"target list another user's file in a shared sticky folder",
       naming("SHARED/T.LST", "ACTIVITY.LOG", {{"SHARED/T.LST", "planted\r\n"}}), {75, 0, 0},
       {"  - the target list \"SHARED/T.LST\" belongs to user " + other +
        " in a shared sticky folder owned by user 0: a run refuses to write it"},
       givenToOther({"SHARED/T.LST"}, [](const fs::path& dir) { chmod((dir / "SHARED").c_str(), 01777); })},
      {"target list root's link to a kernel file", with({{"TARGET.LST", linkTo("/proc/sys/kernel/hostname")}}),
       {54, 0, 0},
       {"\"TARGET.LST\" -> \"TARGET.LST\", linked to \"/proc/sys/kernel/hostname\": cannot be opened (error 54",
        "  - the target list \"TARGET.LST\" is on a kernel pseudo file system: a run treats it as a device (error 54)"},
       nullptr, false, {"unshare", "-u"}},  // a host name of its own, should the run write it
      {"target list locked by another user's process", with({{"TARGET.LST", "old\r\n"}}), {70, 0, 0},
       {"\"TARGET.LST\" -> \"TARGET.LST\": locked by another process, pid {holder} of user " + other +
        ": a run waits about ten seconds for it, then gives error 70",
        "for the first addition (another process, pid {holder} of user " + other + ", holds it locked: a run waits"},
       [&](const fs::path& dir) { return lockedByAnotherProcess(dir / "TARGET.LST", kOther); }},
      // What a run follows, and warns of.
      {"target list root's link to root's file", with({{"TARGET.LST", linkTo("SECRET")}}), {0, 0, 1},
       {"\"TARGET.LST\" -> \"TARGET.LST\", linked to \"" + folder + "/SECRET\": exists; an addition appends to it",
        "  - the folder \"" + folder + "\" can be written by users other than its owner: any of them can put links or"
        " files of their own in the way of SKELDARN.CFG, the source file, SKELDARN.DAT, the target list, the"
        " activity log and SKELDARN.ERR"},
       nullptr, false, {}, {"refuses"}},
      {"a link another user made to that user's own file", with({{"TARGET.LST", linkTo("THEIRS")}, {"THEIRS", ""}}),
       {0, 0, 1},
       {"linked to \"" + folder + "/THEIRS\": exists; an addition appends to it",
        "  - the target list belongs to user " + other + ", not to user 0, who runs this check"},
       givenToOther({"TARGET.LST", "THEIRS"}), false, {}, {"refuses"}},
      {"a dangling link root made into a sub-folder", with({{"TARGET.LST", linkTo("sub/new.lst")}, {"sub", kDirectory}}),
       {0, 0, 1},
       {"\"TARGET.LST\" -> \"TARGET.LST\", linked to \"" + folder + "/sub/new.lst\": missing; an addition creates it there"}},
      {"a sub-folder others can write, in a folder they cannot",
       naming("TARGET.LST", "LOGS/ACTIVITY.LOG", {{"LOGS", kDirectory}}), {0, 0, 1},
       {"  - the folder \"" + folder + "/LOGS\" can be written by users other than its owner: any of them can put"
        " links or files of their own in the way of the activity log\n"},
       [](const fs::path& dir) { chmod(dir.c_str(), 0755); return Hold(); }, false, {},
       {"the folder \"" + folder + "\""}},
      {"an ordinary user's own link, in a folder of root's that only root may write",
       with({{"TARGET.LST", linkTo("MINE")}, {"MINE", ""}, {"ACTIVITY.LOG", ""}}), {0, 0, 1},
       {"linked to \"" + folder + "/MINE\": exists; an addition appends to it",
        "  - SKELDARN.CFG, the source file, SKELDARN.DAT and the activity log belong to user 0, not to user 65534, who"
        " runs this check"},
       [](const fs::path& dir) {
         // The link and what it leads to both go to the user the program runs as, and the folder
         // is closed to everyone but root. That user cannot create files in it, which is why
         // ACTIVITY.LOG is laid out beforehand.
         giveTo(dir / "TARGET.LST", kNobody);
         giveTo(dir / "MINE", kNobody);
         chmod(dir.c_str(), 0755);
         return Hold();
       },
       true, {}, {"refuses", "the folder", "root"}},
  };
  for (const auto& c : cases) expectRunAsForecast(c);
}

// Names and the identity as the report shows them: nothing from a file
// reaches the terminal as it is but what shows, and every byte can be told.
TEST_F(CommandLine, CheckShowsValuesUnambiguously) {
  // One value put through the report under a given locale, with the exact text it must appear as.
  // The value is either the identity or, in the last row, a path from the configuration.
  struct Case {
    const char* name;
    const char* locale;
    std::string config;
    std::string source;
    std::string shown;
  };
  // After "x," come 17 bytes: "M", two for the umlaut, "rta", an escape byte, "[31m", a backslash,
  // "x", a quote, "q", a quote and FF.
  const std::string identity = "x,M\xC3\xA4rta\x1B[31m\\x\"q\"\xFF";
  // In the expected texts a quote within quotes is doubled, a backslash within quotes stands for
  // itself, and a byte that cannot be shown is written as \x and two digits outside the quotes. So
  // the two characters \x in a value are never taken for an escaped byte. The byte counts cover
  // the real value: in the row with longer characters 3 + 4 + 3 + 2 gives 12.
  const Case cases[] = {
      {"UTF-8 locale", "C.UTF-8", kStandardConfig, identity, "Identity: \"M\xC3\xA4rta\"\\x1B\"[31m\\x\"\"q\"\"\"\\xFF (17 bytes)"},
      {"locale of another character set", "C", kStandardConfig, identity,
       "Identity: \"M\"\\xC3\\xA4\"rta\"\\x1B\"[31m\\x\"\"q\"\"\"\\xFF (17 bytes)"},
      {"C1 control and overlong UTF-8", "en_US.utf8", kStandardConfig, "x,a\xC2\x9B" "b\xC0\xAF",
       "Identity: \"a\"\\xC2\\x9B\"b\"\\xC0\\xAF (6 bytes)"},
      {"a line end in a value", "C.UTF-8", kStandardConfig, "x,\"ab\r\n\"", "Identity: \"ab\"\\r\\n (4 bytes)"},
      {"longer characters, a surrogate and a cut character", "C.UTF-8", kStandardConfig,
       "x,\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80\xE2\x82",
       "Identity: \"\xE2\x82\xAC\xF0\x9F\x98\x80\"\\xED\\xA0\\x80\\xE2\\x82 (12 bytes)"},
      {"characters that look like nothing or a blank", "C.UTF-8", kStandardConfig,
       "x,Marta\xE2\x80\x8B\xC2\xA0\xE3\x80\x80\xEF\xBB\xBF\xC3\xA9",
       "Identity: \"Marta\"\\xE2\\x80\\x8B\\xC2\\xA0\\xE3\\x80\\x80\\xEF\\xBB\\xBF\"\xC3\xA9\" (18 bytes)"},
      {"backslashes in a name", "C.UTF-8", "DATA\\S\xC3\x9C" "B\\SOURCE.TXT,T,A", "",
       "source file    \"DATA\\S\xC3\x9C" "B\\SOURCE.TXT\" -> cannot be opened (error 76"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh({{"SKELDARN.CFG", c.config}, {"SOURCE.TXT", c.source}, {"SKELDARN.DAT", "abc\r\n"}});
    BinaryRun how = withArguments({"--check"});
    how.wrapper = {"env", std::string("LC_ALL=") + c.locale};
    auto check = runBinary(dir_, how);
    EXPECT_NE(check.out.find(c.shown), std::string::npos) << c.shown << "\n" << check.out;
    // Under "C" no byte of 0x80 or more may reach the output; under the other locales such bytes
    // are allowed as parts of characters.
    const bool utf8 = std::string(c.locale) != "C";
    for (char byte : check.out) {
      // Plain char may be signed, and 0xC3 would then be negative and fail the comparison with
      // 0x20. The cast gives the values 0 to 255.
      auto value = static_cast<unsigned char>(byte);
      // Of the control characters the line feed alone may appear. The whole report is gone
      // through, not just the value, so an escape byte that leaked out anywhere else is found too.
      EXPECT_TRUE(value == '\n' || (value >= 0x20 && value != 0x7F && (utf8 || value < 0x80))) << int(value);
    }
  }
}

// A tmpfs of the test's own beside its folder, mounted where the right to
// mount is given; unmounted and its folder removed when it goes, whatever
// the test met before.
class TmpfsMount {
 public:
  // A failed mount is no error here: the messages are hushed and mounted() tells the test to skip.
  // The path goes into a shell command unquoted, so it must hold no blank and nothing the shell
  // acts on.
  explicit TmpfsMount(fs::path at) : path_(std::move(at)) {
    fs::create_directory(path_);
    mounted_ = system(("mount -t tmpfs none " + path_.string() + " 2>/dev/null").c_str()) == 0;
  }
  ~TmpfsMount() {
    // Unmounting comes first, since a folder that is a mount point cannot be removed. It is tried
    // only if the mount succeeded.
    if (mounted_) {
      EXPECT_EQ(system(("umount " + path_.string()).c_str()), 0);
    }
    std::error_code ignored;
    // The form with an error code does not throw. An exception leaving a destructor would end the
    // whole test program.
    fs::remove(path_, ignored);
  }
  // A copy would unmount and remove the same folder a second time.
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

// A folder on a file system mounted read-only: only an open meets the
// refusal, and the check must say it all the same. Needs the right to mount.
TEST_F(CommandLine, CheckOfATargetOnAReadOnlyFileSystem) {
  // Lies beside the test's folder and not in it, so the snapshots do not take it in. If the test
  // skips, the object still goes out of scope and removes the folder it made.
  const TmpfsMount tmpfs(dir_.string() + ".ro");
  if (!tmpfs.mounted()) {
    GTEST_SKIP() << "cannot mount a file system here";
  }
  const fs::path& mounted = tmpfs.path();
  // Written while the file system can still be written; the next line makes it read-only. One name
  // then exists and the other does not, so appending to a file and creating one are both tried.
  writeFile(mounted / "OLD.LST", "old\r\n");
  const bool readOnly = system(("mount -o remount,ro " + mounted.string()).c_str()) == 0;
  for (const std::string name : {"OLD.LST", "NEW.LST"}) {
    // Leaves the loop and lets the last line of the test report the cause, in place of two rows of
    // misleading failures.
    if (!readOnly) break;
    SCOPED_TRACE(name);
    fresh({{"SKELDARN.CFG", "SOURCE.TXT," + (mounted / name).string() + ",A"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}});
    Files before = snapshot();
    auto check = run({"--check"});
    // The parentheses are needed: without them the preprocessor would split the macro's arguments
    // at the commas between the braces.
    EXPECT_EQ(forecastOf(check.out), (RunResult{70, 0, 0})) << check.out;
    auto ran = runBinary(dir_);
    EXPECT_EQ(resultOf(before, snapshot(), ran.err), (RunResult{70, 0, 0}));
  }
  EXPECT_TRUE(readOnly) << "the file system could not be made read-only";
}

// --check's exit status is the one the run then ends with under
// --exit-status: 0 nothing recorded, 1 an error recorded, 2 the fatal
// report.
TEST_F(CommandLine, CheckExitsWithTheStatusOfTheRunItForecasts) {
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  const struct {
    const char* name;
    Files files;
    int status;
  } cases[] = {
      {"a run that succeeds", good, 0},
      {"a run that records an error", overlaid(good, {}, {"SOURCE.TXT"}), 1},
      {"a run whose error log cannot be written", {{"SKELDARN.ERR", kDirectory}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    auto check = run({"--check"});
    EXPECT_EQ(check.status, c.status) << check.out;
    // Runs in the same folder without laying it out again, which is right because the check leaves
    // the files as they were. Both statuses are held to the same number of the row.
    EXPECT_EQ(run({"--exit-status"}).status, c.status);
  }
}

// A run stops at the first line it fails on, and the check reads no
// further: a match list that is nearly all one line of zeros (a sparse
// file of 4 GB, or /proc/self/pagemap, which is endless) takes no longer
// to check than to run.
TEST_F(CommandLine, CheckReadsNoFurtherThanTheRunStops) {
  // Has no match list, as each row makes its own at that path.
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}};
  const struct {
    const char* name;
    std::function<void(const fs::path&)> makeList;
    std::string says;
  } cases[] = {
      {"a sparse list of 4 GB after an equal line",
       [](const fs::path& list) {
         writeFile(list, "abc\r\n");
         fs::resize_file(list, std::uintmax_t{4} << 30);
       },
       "Match list: a run stops at line 2 (error 15), after 1 line, 1 equal to the identity; nothing past it is read\n"},
      {"a list that never ends", [](const fs::path& list) { fs::create_symlink("/proc/self/pagemap", list); },
       "Match list: a run stops at line 1 (error 15), after 0 lines, 0 equal to the identity; nothing past it is read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(good);
    c.makeList(dir_ / "SKELDARN.DAT");
    BinaryRun how = withArguments({"--check"});
    // More than the two seconds allowed below, so a check that is merely slow ends by itself and
    // is reported with its time. One that reads without end is stopped.
    how.timeLimit = std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();
    BinaryOutcome check = runBinary(dir_, how);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the check read on";
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
    EXPECT_EQ(announcedError(check.out), 15) << check.out;
    // The same settings without --check: the run must stop at the same line as the check foretold.
    how.arguments = {};
    runBinary(dir_, how);
    // Only the error log is read back. A snapshot would read the match list too, which has 4 GB in
    // one row and no end in the other.
    EXPECT_EQ(readFile(dir_ / "SKELDARN.ERR"), record(15));
  }
}

// Files a run does not read are looked at no further than their start: a
// match list the run never reaches, and SKELDARN.ERR, which it only
// appends to, whether sparse files of gigabytes or /proc/self/pagemap.
TEST_F(CommandLine, CheckReadsTheFilesARunDoesNotReadNoFurtherThanTheirStart) {
  // Without a source file the run stops before it opens the match list, so the check has no reason
  // to read that file through.
  const Files missingSource = {{"SKELDARN.CFG", kStandardConfig}};
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  // Returns a function that makes a file of the given size: one short line, then a hole. The size
  // is captured by value because the outer call has ended when the function is used.
  auto sparse = [](std::uintmax_t size) {
    return [size](const fs::path& file) {
      writeFile(file, "old\r\n");
      fs::resize_file(file, size);
    };
  };
  auto endless = [](const fs::path& file) { fs::create_symlink("/proc/self/pagemap", file); };
  const struct {
    const char* name;
    // A reference to one of the two folders declared above, which outlive the table.
    const Files& files;
    const char* file;
    std::function<void(const fs::path&)> make;
    int status;
    // The sparse log counts as two lines that are no records: "old", and the zeros after it as far
    // as the first MiB goes.
    std::string says;
  } cases[] = {
      {"a sparse match list of 4 GB the run never opens", missingSource, "SKELDARN.DAT", sparse(std::uintmax_t{4} << 30),
       1, "opening the source file \"SOURCE.TXT\""},
      {"an endless match list the run never opens", missingSource, "SKELDARN.DAT", endless, 1,
       "opening the source file \"SOURCE.TXT\""},
      {"a sparse error log of 2 GB", good, "SKELDARN.ERR", sparse(std::uintmax_t{2} << 30), 0,
       "2 lines that are not a record in its first 1 MiB"},
      {"an endless error log", good, "SKELDARN.ERR", endless, 0, "SKELDARN.ERR -> \"SKELDARN.ERR\", linked to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    c.make(dir_ / c.file);
    BinaryRun how = withArguments({"--check"});
    how.timeLimit = std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();
    BinaryOutcome check = runBinary(dir_, how);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the check read on";
    EXPECT_EQ(check.status, c.status) << check.out;
    // Joined before the search, since the phrase could be broken over two lines in the raw output.
    EXPECT_NE(unwrapped(check.out).find(c.says), std::string::npos) << check.out;
  }
}

// Only lines a run writes are counted as records; the file's last change
// is shown in local time.
TEST_F(CommandLine, CheckCountsTheRecordsInTheErrorLogAndWhenItLastChanged) {
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  // The time set below is 05:06:07 UTC, and Berlin is one hour ahead in early March, hence
  // 06:06:07, with the month written first. The line end is part of the text, so nothing may
  // follow the time.
  const std::string changed = " (the file last changed 03-04-2026 at 06:06:07)\n";
  // The logs differ from a true record in one respect each: single blanks, no line end, a line
  // feed alone, more text on the line. None of these counts as a record, while a negative error
  // number does. Lines after a Ctrl-Z are not counted at all. The time of the last change is
  // expected only where at least one record was found.
  const struct {
    const char* name;
    std::string log;
    std::string says;
  } cases[] = {
      {"records alone", record(53) + "Error -1  on line  0 \r\n",
       "2 records of failed runs, the last \"Error -1  on line  0 \"" + changed},
      {"a record among other lines", "hello\r\n" + record(53) + "Error 53 on line 0\r\n",
       "1 record of a failed run, \"Error  53  on line  0 \", and 2 lines that are not a record" + changed},
      {"a record without its line end", "Error  62  on line  0 ",
       "no record of a failed run, 1 line that is not a record\n"},
      {"a record ending in a line feed alone", record(53) + "Error  62  on line  0 \n",
       "1 record of a failed run, \"Error  53  on line  0 \", and 1 line that is not a record" + changed},
      {"a record with more after it on its line", "Error  53  on line  0  and more\r\n",
       "no record of a failed run, 1 line that is not a record\n"},
      {"records before a Ctrl-Z", record(53) + "\x1a" "junk\r\n", "1 record of a failed run, \"Error  53  on line  0 \"" + changed},
      {"an empty log", "", "empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(overlaid(good, {{"SKELDARN.ERR", c.log}}));
    // Sets the time of the last change and leaves the time of access alone. The check has to stop
    // the test if it fails, as the rows that show a time would otherwise fail with a misleading
    // message.
    const timespec times[2] = {{0, UTIME_OMIT}, {1772600767, 0}};  // 2026-03-04 05:06:07 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "SKELDARN.ERR").c_str(), times, 0), 0);
    BinaryRun how = withArguments({"--check"});
    // A zone other than UTC, so that a report in UTC would show 05 for the hour and fail.
    how.timeZone = "Europe/Berlin";
    BinaryOutcome check = runBinary(dir_, how);
    EXPECT_NE(check.out.find("  error log      SKELDARN.ERR -> \"SKELDARN.ERR\": " + c.says), std::string::npos)
        << check.out;
  }
}

// Traps a person cannot see: a byte-order mark, a line feed alone that the
// identity holds too, each warned of with its effect and the words true.
TEST_F(CommandLine, CheckWarnsOfByteOrderMarksAndLineFeedsAsTheRunTakesThem) {
  const std::string mark = "\xEF\xBB\xBF";
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc\r\n"}, {"SKELDARN.DAT", "abc\r\n"}};
  const struct {
    const char* name;
    Files files;
    RunResult expected;
    std::vector<std::string> says;
    std::vector<std::string> mustNotSay = {};
  } cases[] = {
      {"a mark on the configuration", overlaid(good, {{"SKELDARN.CFG", mark + kStandardConfig}}), {53, 0, 0},
       {"  - SKELDARN.CFG begins with a UTF-8 byte-order mark (the bytes EF BB BF): a run reads it as part of the 1st"
        " field of SKELDARN.CFG (the source path), which then begins with those three bytes"}},
      {"a mark on the source file", overlaid(good, {{"SOURCE.TXT", mark + "x,abc\r\n"}}), {0, 0, 1},
       {"  - the source file \"SOURCE.TXT\" begins with a UTF-8 byte-order mark (the bytes EF BB BF): a run reads it as"
        " part of the 1st field of the source file, which then begins with those three bytes"}},
      {"a mark on the match list", overlaid(good, {{"SKELDARN.DAT", mark + "abc\r\nabc\r\n"}}), {0, 0, 1},
       {"  - SKELDARN.DAT begins with a UTF-8 byte-order mark (the bytes EF BB BF): a run reads it as part of line 1,"
        " which then is not equal to an identity that does not begin so"}},
      {"the mark's first two bytes alone", overlaid(good, {{"SKELDARN.DAT", "\xEF\xBB" "abc\r\n"}}), {0, 0, 0}, {},
       {"byte-order mark"}},
      {"line feeds alone in the match list", overlaid(good, {{"SKELDARN.DAT", "abc\nabc\r\n"}}), {0, 0, 0},
       {"  - SKELDARN.DAT has 1 line end that is a line feed alone; a run keeps such a line feed as part of the line, so"
        " those lines match nothing (lines must end in carriage return and line feed: convert the file with unix2dos,"
        " or with sed 's/$/\\r/')"}},
      {"an identity holding a line feed, and a line equal to it",
       overlaid(good, {{"SOURCE.TXT", "x,\"a\nb\"\r\n"}, {"SKELDARN.DAT", "a\nb\r\n"}}), {0, 0, 1},
       {"1 equal to the identity",
        "  - SKELDARN.DAT has 1 line end that is a line feed alone; a run keeps such a line feed as part of the line, so"
        " such a line is equal only to an identity that holds the same line feed, as this one does"},
       {"those lines match nothing", "the source file \"SOURCE.TXT\" has 1 line end"}},
      {"line feeds alone outside quotes in the configuration",
       overlaid(good, {{"SKELDARN.CFG", "SOURCE.TXT\nTARGET.LST\nACTIVITY.LOG\n"}}), {62, 0, 0},
       {"  - SKELDARN.CFG has 3 line ends that are a line feed alone; outside quotes a run drops such a line feed, so"
        " those lines run together into one field"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.files);
    auto check = run({"--check"});
    EXPECT_EQ(forecastOf(check.out), c.expected) << check.out;
    for (const auto& text : c.says) EXPECT_NE(check.out.find(text), std::string::npos) << text << "\n" << check.out;
    for (const auto& text : c.mustNotSay) EXPECT_EQ(check.out.find(text), std::string::npos) << text << "\n" << check.out;
    // Taken after the check and just before the run, so it is what the run starts from.
    const Files before = snapshot();
    runBinary(dir_);
    // The empty text stands for the run's standard error, which is not looked at here: no row
    // expects a fatal report.
    EXPECT_EQ(resultOf(before, snapshot(), ""), c.expected);
  }
}

// The file system of each file: one line when all share one; a line for
// each where a file lies on another (a tmpfs mounted for it, where the
// right to mount is given).
TEST_F(CommandLine, CheckNamesTheFileSystemOfItsFiles) {
  const Files good = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  fresh(good);
  auto check = run({"--check"});
  // The plural heading contains these words too, so a count of one together with the text on the
  // next line rules out a report that lists the files one by one.
  EXPECT_EQ(countOf(check.out, "File system"), 1u) << check.out;
  EXPECT_NE(check.out.find("\n\nFile system: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" (local; record locks work)\n\nIdentity: "), std::string::npos) << check.out;

  // The first half needs no special rights and has been tested by now, so a skip below loses the
  // second half alone.
  const TmpfsMount tmpfs(dir_.string() + ".tmpfs");
  if (!tmpfs.mounted()) {
    GTEST_SKIP() << "cannot mount a file system here";
  }
  const fs::path& mounted = tmpfs.path();
  // T.LST does not exist, and the report must still name the file system it would be created on.
  // The other files stay in the test's folder and share one line.
  fresh(overlaid(good, {{"SKELDARN.CFG", "SOURCE.TXT," + (mounted / "T.LST").string() + ",A.LOG"}}));
  check = run({"--check"});
  EXPECT_NE(check.out.find("\nFile systems\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\n  SKELDARN.CFG, the source file, SKELDARN.DAT, the activity log and SKELDARN.ERR: "),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("\n  the target list: tmpfs (local; record locks work)\n"), std::string::npos) << check.out;
}

// Long warnings are wrapped to 80 columns, each line after the first
// indented under the text, and never within a quoted value; a value too
// long for a line stays whole on one.
TEST_F(CommandLine, CheckWrapsLongWarningsAtEightyColumns) {
  // 97 characters with blanks in it: too long for a line, and with places where careless wrapping
  // would break it. The match list holds the same text with a blank after it, which brings a
  // warning that quotes the line. The mark and the bare line feed at its start bring two more long
  // warnings.
  const std::string spaced = "Marta Olsen of the long name " + std::string(60, 'x') + " the end";
  fresh({{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x," + spaced + "\r\n"},
         {"SKELDARN.DAT", "\xEF\xBB\xBF" "z\nz\r\n" + spaced + " \r\n"}});
  // Not through run(), which would join the lines whose breaks are tested here.
  BinaryOutcome check = runBinary(dir_, withArguments({"--check"}));
  const std::string& out = check.out;
  const auto warnings = out.find("\nWarnings\n");
  // The arithmetic below would make no sense without a position, so the test stops if there is no
  // such section.
  ASSERT_NE(warnings, std::string::npos) << out;
  const auto end = out.find("\n\n", warnings + 1);
  // 10 is the length of the heading with its two line feeds. The section reaches to the next blank
  // line, or to the end of the output if there is none.
  std::istringstream lines(out.substr(warnings + 10, end - warnings - 10));
  std::size_t continued = 0;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(line.starts_with("  - ") || line.starts_with("    "));
    // Adds 1 for a line that continues a warning, as a bool counts as 0 or 1.
    continued += line.starts_with("    ");
    // The quoted value with its blank and quotes takes 100 columns by itself, so a line that holds
    // all of it may pass 80.
    const bool quotedWhole = line.find("\"" + spaced + " \"") != std::string::npos;
    EXPECT_TRUE(line.size() <= 80 || quotedWhole) << line.size() << " columns";
  }
  // Guards the loop above, which would also pass if no warning had been wrapped at all.
  EXPECT_GE(continued, 3u) << out;
  EXPECT_NE(out.find("\"" + spaced + " \""), std::string::npos) << "a quoted value broken\n" << out;
  // Joined again, a wrapped warning must read as before, with one blank where a line was broken
  // and none of the indent left.
  EXPECT_NE(unwrapped(out).find("  - SKELDARN.DAT begins with a UTF-8 byte-order mark (the bytes EF BB BF): a run"
                                " reads it as part of line 1"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace skeldarn
