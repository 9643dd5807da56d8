// --check against the run, over folders made from every combination of a
// match list, a target list and an activity log, with configurations,
// source files and error logs of every kind taken in turn, and every folder
// of the shared error rows: in each, what the check forecasts (the error a
// run records, or its fatal report, and the additions it makes) must be what
// the run then does, and the check must change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "binary_run.h"
#include "check_forecast.h"
#include "error_rows.h"
#include "run_texts.h"
#include "scratch_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

// What a folder is made of, before its configuration names the files.
struct Layout {
  std::string source = "SOURCE.TXT";
  std::string target = "TARGET.LST";
  std::string activity = "ACTIVITY.LOG";
  std::string identity = "abc";
  Files files;
};

struct Choice {
  const char* name;
  std::function<void(Layout&)> apply;
};

const std::string kLongIdentity(32697, 'i');  // too long for its activity line

std::vector<Choice> sources() {
  auto content = [](std::string bytes, std::string identity = "abc") {
    return [bytes, identity](Layout& l) {
      l.files[l.source] = bytes;
      l.identity = identity;
    };
  };
  return {
      {"source x,abc", content("x,abc")},
      {"source with a line end", content("x,abc\r\n")},
      {"source of one field", content("lonely\r\n")},
      {"empty source", content("")},
      {"source with a blank before the identity", content("x, abc")},
      {"source with a blank after the identity", content("x,abc ", "abc ")},
      {"source with a long identity", content("x," + kLongIdentity, kLongIdentity)},
      {"source a directory", [](Layout& l) { l.files[l.source + "/x"] = ""; }},
      {"no source", [](Layout&) {}},
  };
}

// "@" stands for the identity.
std::vector<Choice> matchLists() {
  auto lines = [](std::string bytes) {
    return [bytes](Layout& l) {
      std::string made;
      for (char c : bytes) made += c == '@' ? l.identity : std::string(1, c);
      l.files["SKELDARN.DAT"] = made;
    };
  };
  return {
      {"one equal line", lines("@")},
      {"two equal lines", lines("@\r\n@\r\n")},
      {"two equal lines, the last without a line end", lines("@\r\nx\r\n@")},
      {"no equal line", lines("zzz\r\n")},
      {"empty match list", lines("")},
      {"equal lines that end in a line feed alone", lines("@\n@\n")},
      {"a line too long after an equal line", lines("@\r\n" + std::string(32751, 'y'))},
      {"an equal line after a Ctrl-Z", lines("x\r\n\x1a@\r\n")},
      {"lines that differ in case and blanks", lines("ABC\r\n @\r\n")},
      {"match list a directory", [](Layout& l) { l.files["SKELDARN.DAT/x"] = ""; }},
      {"no match list", [](Layout&) {}},
  };
}

std::vector<Choice> targets() {
  auto named = [](std::string name, Files files = {}) {
    return [name, files](Layout& l) {
      l.target = name;
      for (const auto& [entry, bytes] : files) l.files[entry] = bytes;
    };
  };
  return {
      {"new target", named("TARGET.LST")},
      {"target there", named("TARGET.LST", {{"TARGET.LST", "old\r\n"}})},
      {"target without a last line end", named("TARGET.LST", {{"TARGET.LST", "old"}})},
      {"target a directory", named("TARGET.LST", {{"TARGET.LST/x", ""}})},
      {"target in a missing folder", named("NO\\T.LST")},
      {"target in a folder", named("sub\\t.lst", {{"SUB/x", ""}})},
      {"target ending in a separator", named("NEW\\")},
      {"target a device", named("/dev/null")},
      {"target a device name", named("NULL:")},
      {"target a printer", named("LPT1:")},
      {"target a terminal, with none", named("/dev/tty")},
      {"target a named pipe", named("TARGET.LST", {{"TARGET.LST", kNamedPipe}})},
      {"empty target name", named("")},
      {"target a link into a missing folder", named("TARGET.LST", {{"TARGET.LST", linkTo("nodir/x")}})},
      {"target a link to a new file", named("TARGET.LST", {{"TARGET.LST", linkTo("made.lst")}})},
      {"target the match list", named("SKELDARN.DAT")},
      {"target in lower case beside it in capitals", named("target.lst", {{"TARGET.LST", "old\r\n"}})},
  };
}

std::vector<Choice> activityLogs() {
  auto named = [](std::string name, Files files = {}) {
    return [name, files](Layout& l) {
      l.activity = name;
      for (const auto& [entry, bytes] : files) l.files[entry] = bytes;
    };
  };
  return {
      {"new activity log", named("ACTIVITY.LOG")},
      {"activity log there", named("ACTIVITY.LOG", {{"ACTIVITY.LOG", ""}})},
      {"activity log a directory", named("ACTIVITY.LOG", {{"ACTIVITY.LOG/x", ""}})},
      {"activity log in a missing folder", named("NO\\A.LOG")},
      {"activity log the target list", [](Layout& l) { l.activity = l.target; }},
  };
}

std::vector<Choice> errorLogs() {
  auto with = [](std::string bytes) { return [bytes](Layout& l) { l.files["SKELDARN.ERR"] = bytes; }; };
  return {
      {"no error log", [](Layout&) {}},
      {"error log of two records", with(record(53) + record(62))},
      {"error log ending in Ctrl-Z", with(record(62) + "\x1a")},
      {"error log a directory", with(kDirectory)},
  };
}

// Last: a configuration names the files the others chose.
std::vector<Choice> configurations() {
  auto config = [](std::function<std::string(const Layout&)> text) {
    return [text](Layout& l) { l.files["SKELDARN.CFG"] = text(l); };
  };
  return {
      {"configuration of lines", config([](const Layout& l) { return l.source + "\r\n" + l.target + "\r\n" + l.activity + "\r\n"; })},
      {"configuration of commas", config([](const Layout& l) { return l.source + "," + l.target + "," + l.activity; })},
      {"configuration with line feeds alone",
       config([](const Layout& l) { return l.source + "\n" + l.target + "\n" + l.activity + "\n"; })},
      {"configuration of two fields", config([](const Layout& l) { return l.source + "," + l.target + "\r\n"; })},
      {"configuration with a blank before a comma",
       config([](const Layout& l) { return l.source + " ," + l.target + "," + l.activity; })},
      {"configuration naming the source in lower case",
       config([](const Layout& l) { return "source.txt," + l.target + "," + l.activity; })},
      {"configuration naming a source in a missing folder",
       config([](const Layout& l) { return "NO\\" + l.source + "," + l.target + "," + l.activity; })},
      {"configuration with a drive letter", config([](const Layout& l) { return "C:\\" + l.source + "," + l.target + "," + l.activity; })},
      {"configuration with a wild card", config([](const Layout& l) { return "*.TXT," + l.target + "," + l.activity; })},
      {"configuration with quoted fields",
       config([](const Layout& l) { return "\"" + l.source + "\",\"" + l.target + "\",\"" + l.activity + "\"\r\n"; })},
      {"configuration ending in Ctrl-Z early", config([](const Layout& l) { return l.source + "," + l.target + "\x1a," + l.activity; })},
      {"no configuration", [](Layout& l) { l.files.erase("SKELDARN.CFG"); }},
  };
}

struct Folder {
  std::string name;
  Files files;
  std::vector<std::pair<std::string, mode_t>> modes = {};  // set once laid out ("." the folder itself)
};

// Every match list, target list and activity log together; the other
// choices in turn, each one now and then, the first most often.
std::vector<Folder> generatedFolders() {
  const auto source = sources(), list = matchLists(), target = targets(), activity = activityLogs(),
             errorLog = errorLogs(), config = configurations();
  auto sometimes = [](std::size_t i, std::size_t every, std::size_t count) {
    return i % every == 0 ? 1 + (i / every) % (count - 1) : 0;
  };
  std::vector<Folder> folders;
  std::size_t i = 0;
  for (const auto& l : list) {
    for (const auto& t : target) {
      for (const auto& a : activity) {
        const Choice* chosen[] = {&source[sometimes(i, 3, source.size())], &l, &t, &a,
                                  &errorLog[(i / 7) % errorLog.size()], &config[sometimes(i, 4, config.size())]};
        Layout layout;
        Folder folder;
        for (const Choice* choice : chosen) {
          choice->apply(layout);
          folder.name += std::string(folder.name.empty() ? "" : ", ") + choice->name;
        }
        folder.files = layout.files;
        folders.push_back(std::move(folder));
        ++i;
      }
    }
  }
  for (const ErrorRow& row : commonErrorRows()) {
    for (const auto& e : errorLog) {
      Layout layout;
      layout.files = startOf(row);
      e.apply(layout);
      folders.push_back({std::string(row.name) + ", " + e.name, layout.files});
    }
  }
  return folders;
}

// Folders whose files and folders an ordinary user may not read, write or
// enter in every way, each target list with each error log and either
// working folder, the other files in turn.
std::vector<Folder> foldersWithPermissions() {
  using Modes = std::vector<std::pair<std::string, mode_t>>;
  struct Kind {
    const char* name;
    std::string targetName;
    Files files;
    Modes modes;
  };
  const Kind target[] = {
      {"target there", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {}},
      {"target read-only", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {{"TARGET.LST", 0444}}},
      {"target write-only", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {{"TARGET.LST", 0222}}},
      {"target of no rights", "TARGET.LST", {{"TARGET.LST", "old\r\n"}}, {{"TARGET.LST", 0}}},
      {"new target in a read-only folder", "RO\\T.LST", {{"RO", kDirectory}}, {{"RO", 0555}}},
      {"target in a folder that cannot be entered", "sub\\t.lst", {{"SUB/T.LST", ""}, {"sub/x", ""}}, {{"sub", 0}}},
      {"target in lower case in a folder that cannot be listed", "sub\\t.lst", {{"SUB/T.LST", ""}, {"sub/T.LST", ""}},
       {{"sub", 0311}}},
      {"new target in a folder that cannot be listed", "LOCKED\\new.lst", {{"LOCKED/x", ""}}, {{"LOCKED", 0311}}},
  };
  const std::pair<const char*, Modes> errorLog[] = {
      {"error log there", {}},
      {"error log read-only", {{"SKELDARN.ERR", 0444}}},
      {"error log write-only", {{"SKELDARN.ERR", 0222}}},
  };
  const std::pair<const char*, Modes> working[] = {{"working folder writable", {}}, {"working folder read-only", {{".", 0555}}}};
  const std::pair<const char*, Modes> other[] = {
      {"every input readable", {}},
      {"match list unreadable", {{"SKELDARN.DAT", 0}}},
      {"source unreadable", {{"SOURCE.TXT", 0}}},
      {"configuration unreadable", {{"SKELDARN.CFG", 0}}},
      {"activity log read-only", {{"ACTIVITY.LOG", 0444}}},
  };
  std::vector<Folder> folders;
  std::size_t i = 0;
  for (const Kind& t : target) {
    for (const auto& [errorName, errorModes] : errorLog) {
      for (const auto& [workingName, workingModes] : working) {
        for (std::size_t turn = 0; turn < 2; ++turn, ++i) {
          const auto& [otherName, otherModes] = other[(i + turn * 3) % std::size(other)];
          Folder folder{std::string(t.name) + ", " + errorName + ", " + workingName + ", " + otherName,
                        overlaid(t.files, {{"SKELDARN.CFG", "SOURCE.TXT," + t.targetName + ",ACTIVITY.LOG"},
                                           {"SOURCE.TXT", "x,abc"},
                                           {"SKELDARN.DAT", "abc\r\n"},
                                           {"ACTIVITY.LOG", ""},
                                           {"SKELDARN.ERR", record(62)}})};
          for (const Modes* modes : {&t.modes, &errorModes, &otherModes, &workingModes}) {
            folder.modes.insert(folder.modes.end(), modes->begin(), modes->end());
          }
          folders.push_back(std::move(folder));
        }
      }
    }
  }
  return folders;
}

// Lays each folder out, runs the check and then the run there, and sets
// the forecast beside the result.
void expectAgreement(const std::vector<Folder>& folders, const BinaryRun& how = {}) {
  ScratchFolder folder;
  std::size_t disagreements = 0;
  BinaryRun check = how;
  check.arguments = {"--check"};
  for (const Folder& made : folders) {
    SCOPED_TRACE(made.name);
    folder.reset(made.files);
    for (const auto& [name, mode] : made.modes) chmod((folder.path() / name).c_str(), mode);
    const Files before = folder.snapshot();
    BinaryOutcome checked = runBinary(folder.path(), check);
    const RunResult forecast = forecastOf(checked.out);
    EXPECT_EQ(checked.status, forecast.recorded + forecast.fatal == 0 ? 0 : 1) << checked.out;
    EXPECT_TRUE(sameFolder(folder.snapshot(), before)) << "the check changed the folder";
    BinaryOutcome ran = runBinary(folder.path(), how);
    const RunResult result = resultOf(before, folder.snapshot(), ran);
    EXPECT_EQ(forecast, result) << checked.out << ran.err;
    if (!(forecast == result) && ++disagreements == 5) FAIL() << "more disagreements follow";
  }
}

TEST(CheckAgreement, EachForecastIsWhatTheRunThenDoes) { expectAgreement(generatedFolders()); }

TEST(CheckAgreement, AsAnOrdinaryUserEachForecastIsWhatTheRunThenDoes) {
  NobodyProgram nobody;
  expectAgreement(foldersWithPermissions(), nobody.how());
}

}  // namespace
}  // namespace skeldarn
