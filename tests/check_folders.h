#pragma once
// Folders for setting --check beside the run: each made of a choice of
// every input (configuration, source file, match list, target list,
// activity log, error log), the same on every system where it can be.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "case_name.h"
#include "error_rows.h"
#include "folder_snapshot.h"
#include "run_texts.h"

namespace skeldarn::testing {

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

inline const std::string kLongIdentity(32697, 'i');  // too long for its activity line

inline std::vector<Choice> sources() {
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
inline std::vector<Choice> matchLists() {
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

inline std::vector<Choice> activityLogs() {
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
      {"activity log the configuration", [](Layout& l) { l.activity = "SKELDARN.CFG"; }},
  };
}

inline std::vector<Choice> errorLogs() {
  auto with = [](std::string bytes) { return [bytes](Layout& l) { l.files["SKELDARN.ERR"] = bytes; }; };
  return {
      {"no error log", [](Layout&) {}},
      {"error log of two records", with(record(53) + record(62))},
      {"error log ending in Ctrl-Z", with(record(62) + "\x1a")},
      {"error log a directory", with(kDirectory)},
  };
}

// Last: a configuration names the files the others chose.
inline std::vector<Choice> configurations() {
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
      {"empty configuration", config([](const Layout&) { return std::string(); })},
      {"no configuration", [](Layout& l) { l.files.erase("SKELDARN.CFG"); }},
  };
}

// A target list of that name, with the entries it needs.
inline std::function<void(Layout&)> namedTarget(std::string name, Files files = {}) {
  return [name, files](Layout& l) {
    l.target = name;
    for (const auto& [entry, bytes] : files) l.files[entry] = bytes;
  };
}

// Target lists every system takes alike, then `own`, the system's own.
inline std::vector<Choice> targetsWith(std::initializer_list<Choice> own) {
  std::vector<Choice> targets = {
      {"new target", namedTarget("TARGET.LST")},
      {"target there", namedTarget("TARGET.LST", {{"TARGET.LST", "old\r\n"}})},
      {"target without a last line end", namedTarget("TARGET.LST", {{"TARGET.LST", "old"}})},
      {"target a directory", namedTarget("TARGET.LST", {{"TARGET.LST/x", ""}})},
      {"target in a missing folder", namedTarget("NO\\T.LST")},
      {"target in a folder", namedTarget("sub\\t.lst", {{"SUB/x", ""}})},
      {"target ending in a separator", namedTarget("NEW\\")},
      {"target a device name", namedTarget("NULL:")},
      {"target a printer", namedTarget("LPT1:")},
      {"empty target name", namedTarget("")},
      {"target the match list", namedTarget("SKELDARN.DAT")},
      {"target the error log", namedTarget("SKELDARN.ERR")},
      {"target in lower case beside it in capitals", namedTarget("target.lst", {{"TARGET.LST", "old\r\n"}})},
  };
  targets.insert(targets.end(), own);
  return targets;
}

struct Folder {
  std::string name;
  Files files;
  std::vector<std::pair<std::string, unsigned>> modes = {};  // POSIX modes, set once laid out ("." the folder)
};

// Every match list, target list and activity log together; the other
// choices in turn, each one now and then, the first most often. Then the
// shared error rows, with each error log. The sweep comes in shards that
// CTest runs side by side: one for each match list and activity log (every
// target list in it), then one for the error rows with each error log.
inline std::size_t sweepShardCount(std::size_t lists) { return lists * activityLogs().size() + errorLogs().size(); }

// A shard's name for the test's name.
inline std::string sweepShardName(const std::vector<Choice>& list, std::size_t shard) {
  const auto activity = activityLogs();
  const std::size_t sweep = list.size() * activity.size();
  return caseName(shard < sweep ? std::string(list[shard / activity.size()].name) + ", " +
                                      activity[shard % activity.size()].name
                                : std::string("error rows, ") + errorLogs()[shard - sweep].name);
}

inline std::vector<Folder> sweepShard(const std::vector<Choice>& target, const std::vector<Choice>& list,
                                      std::size_t shard) {
  const auto source = sources(), activity = activityLogs(),
             errorLog = errorLogs(), config = configurations();
  auto sometimes = [](std::size_t i, std::size_t every, std::size_t count) {
    return i % every == 0 ? 1 + (i / every) % (count - 1) : 0;
  };
  std::vector<Folder> folders;
  const std::size_t sweep = list.size() * activity.size();
  if (shard >= sweep) {
    const Choice& e = errorLog[shard - sweep];
    for (const ErrorRow& row : errorRowsWith({})) {
      Layout layout;
      layout.files = startOf(row);
      e.apply(layout);
      folders.push_back({std::string(row.name) + ", " + e.name, layout.files});
    }
    return folders;
  }
  const Choice& l = list[shard / activity.size()];
  const Choice& a = activity[shard % activity.size()];
  for (std::size_t t = 0; t < target.size(); ++t) {
    // Where the folder stands in the whole sweep, which sets the other choices.
    const std::size_t i = ((shard / activity.size()) * target.size() + t) * activity.size() + shard % activity.size();
    const Choice* chosen[] = {&source[sometimes(i, 3, source.size())], &l, &target[t], &a,
                              &errorLog[(i / 7) % errorLog.size()], &config[sometimes(i, 4, config.size())]};
    Layout layout;
    Folder folder;
    for (const Choice* choice : chosen) {
      choice->apply(layout);
      folder.name += std::string(folder.name.empty() ? "" : ", ") + choice->name;
    }
    folder.files = layout.files;
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace skeldarn::testing
