#pragma once
// The failures a run records alike on every system, as rows for the
// end-to-end tables of each build. A row starts from a folder in which a
// run succeeds and changes only what makes it fail.

#include <initializer_list>
#include <string>
#include <vector>

#include "folder_snapshot.h"
#include "run_texts.h"

namespace skeldarn::testing {

// A run here makes one addition.
inline const Files kGoodFolder = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}};

struct ErrorRow {
  const char* name;
  Files overlay;  // laid over the good folder
  std::vector<std::string> removed;
  int number;
  Files after = {};  // what the run writes besides its error record
};

// The folder a row's run starts in, and the only one it may leave.
inline Files startOf(const ErrorRow& row) { return overlaid(kGoodFolder, row.overlay, row.removed); }
inline Files endOf(const ErrorRow& row) {
  return withDirectories(overlaid(overlaid(startOf(row), {{"SKELDARN.ERR", record(row.number)}}), row.after));
}

// The rows every build shares, then `own`, the build's own.
inline std::vector<ErrorRow> errorRowsWith(std::initializer_list<ErrorRow> own) {
  const std::string longIdentity(32697, 'i');
  std::vector<ErrorRow> rows = {
      {"no configuration", {}, {"SKELDARN.CFG"}, 53},
      {"too few paths", {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST\r\n"}}, {}, 62},
      {"no source", {}, {"SOURCE.TXT"}, 53},
      {"source in a missing directory", {{"SKELDARN.CFG", "NODIR\\SOURCE.TXT,T,A"}}, {}, 76},
      {"empty source name", {{"SKELDARN.CFG", "\"\",T,A"}}, {}, 64},
      {"wild source name", {{"SKELDARN.CFG", "*.TXT,T,A"}}, {}, 64},
      {"one field in the source", {{"SOURCE.TXT", "lonely\r\n"}}, {}, 62},
      {"no match list", {}, {"SKELDARN.DAT"}, 53},
      {"target is a directory", {{"TARGET.LST", kDirectory}}, {}, 75},
      {"target in a missing directory", {{"SKELDARN.CFG", "SOURCE.TXT,NO\\T.LST,A"}}, {}, 76},
      {"empty target name", {{"SKELDARN.CFG", "SOURCE.TXT,,A"}}, {}, 64},
      {"activity log is a directory", {{"ACTIVITY.LOG", kDirectory}}, {}, 75, {{"TARGET.LST", "abc\r\n"}}},
      // Before either file is opened: no target record without its activity record.
      {"identity too long for the activity line", {{"SOURCE.TXT", "x," + longIdentity}, {"SKELDARN.DAT", longIdentity}},
       {}, 15},
      {"error log ending in Ctrl-Z", {{"SKELDARN.ERR", record(62) + "\x1a"}}, {"SKELDARN.CFG"}, 53,
       {{"SKELDARN.ERR", record(62) + record(53)}}},
  };
  rows.insert(rows.end(), own);
  return rows;
}

// Lays each row's folder out with `reset`, runs it with `run` (given the
// row) and checks that the run recorded the row's number and nothing else:
// nothing on standard error, and the folder `snapshot` reads is the row's end.
template <class Reset, class Run, class Snapshot>
void expectEachRowRecorded(const std::vector<ErrorRow>& rows, Reset reset, Run run, Snapshot snapshot) {
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    reset(startOf(row));
    EXPECT_EQ(run(row).err, "");
    EXPECT_TRUE(sameFolder(snapshot(), endOf(row)));
  }
}

}  // namespace skeldarn::testing
