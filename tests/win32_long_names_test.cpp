// Long names on the built program: paths past Windows' old 260-character
// limit work as on Linux, and a component too long to be kept is refused,
// never cut to the name of another file.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>

#include "activity_record.h"
#include "run_texts.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using Files = std::map<std::string, std::string>;

// Wine's ntdll exports wine_get_version and Windows' own does not, so a null address means real
// Windows.
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class Win32LongNames : public Win32FolderTest {
 protected:
  // A tree deeper than 260 characters is removed only in the long form.
  void TearDown() override {
    // The long-form prefix turns off the resolving of relative names, so the path is made absolute
    // first. This runs before the base TearDown, which ignores whatever it fails to remove.
    removeTree(L"\\\\?\\" + fs::absolute(dir_).wstring());
    Win32FolderTest::TearDown();
  }
  // Works depth first, because RemoveDirectoryW takes only an empty folder. Failures are not
  // reported.
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        // Following these two entries would recurse into the same folder or climb out into its
        // parent.
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(folder + L"\\" + name);
        } else {
          DeleteFileW((folder + L"\\" + name).c_str());
        }
      } while (FindNextFileW(listing, &entry));
      FindClose(listing);
    }
    RemoveDirectoryW(folder.c_str());
  }
  void put(const Files& files) {
    for (const auto& [name, bytes] : files) {
      // Going through u8string has the bytes taken as UTF-8; a plain std::string would be read in
      // the process's code page.
      fs::path file = dir_ / fs::path(std::u8string(name.begin(), name.end()));
      fs::create_directories(file.parent_path());
      writeFile(file, bytes);
    }
  }
  std::string get(const std::string& name) {
    fs::path file = dir_ / fs::path(std::u8string(name.begin(), name.end()));
    return fs::exists(file) ? readFile(file) : "(missing)";
  }
  // Regular files only, relative to the test folder and with backslashes: a file put as "a/KEEP"
  // is found as "a\KEEP", and an empty folder does not show.
  std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) found.insert(utf8(fs::relative(entry.path(), dir_)));
    }
    return found;
  }
  // The status is 0 even for a run that refuses a name; the refusal is read from SKELDARN.ERR.
  BinaryOutcome run() {
    BinaryOutcome outcome = runBinary(dir_);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0u);
    return outcome;
  }
};

TEST_F(Win32LongNames, PathsLongerThanTheOldLimitWorkAsOnLinux) {
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += std::string(50, static_cast<char>('a' + i)) + "\\";
  // Six components of 50 letters and a backslash make 306 characters, over the limit even before
  // the folder's own path is added.
  ASSERT_GT(utf8(dir_).size() + deep.size(), 300u);
  std::string slashed = deep;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  // The source and target are given relative with backslashes, the log absolute with mixed
  // separators, so each spelling meets the limit.
  put({{"SKELDARN.CFG", deep + "SOURCE.TXT," + deep + "target.lst," + utf8(dir_) + "\\" + slashed + "log.txt"},
       {slashed + "SOURCE.TXT", "x,abc"},
       {"SKELDARN.DAT", "abc\r\nabc\r\n"}});
  run();
  EXPECT_EQ(get("SKELDARN.ERR"), "(missing)");
  EXPECT_EQ(get(slashed + "TARGET.LST"), "abc\r\nabc\r\n");
  EXPECT_EQ(undated(get(slashed + "LOG.TXT")), undatedRecord("abc") + undatedRecord("abc"));
}

TEST_F(Win32LongNames, ANameWineWouldCutIsRefusedNeverAnotherFile) {
  if (!underWine()) GTEST_SKIP() << "Windows keeps these names whole";
  // 85 euro signs are 255 bytes of UTF-8, the most a Linux name holds; Wine
  // cuts a longer name to them.
  std::string euro = "\xE2\x82\xAC", kept;
  // Each euro sign is three bytes, so "kept" plus "x" is 256 bytes, one too many.
  for (int i = 0; i < 85; ++i) kept += euro;
  struct Case {
    const char* what;
    Files files;
    std::set<std::string> after;  // the files then in the folder
  };
  // In the second row the cut name holds a usable source, so following it would create TARGET.LST.
  // In the third, TARGET.LST is expected, since the list is written before the log's folder is
  // refused.
  const Case cases[] = {
      {"target list",
       {{"SKELDARN.CFG", "SOURCE.TXT," + kept + "1.LST,ACTIVITY.LOG"}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {"SKELDARN.CFG", "SOURCE.TXT", "SKELDARN.DAT", "SKELDARN.ERR"}},
      {"source file, where the cut name is another file",
       {{"SKELDARN.CFG", kept + "x,TARGET.LST,ACTIVITY.LOG"}, {kept, "x,abc"}, {"SKELDARN.DAT", "abc"}},
       {"SKELDARN.CFG", kept, "SKELDARN.DAT", "SKELDARN.ERR"}},
      {"folder of the activity log, where the cut name is another folder",
       {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST," + kept + "x\\A.LOG"},
        {"SOURCE.TXT", "x,abc"},
        {"SKELDARN.DAT", "abc"},
        {kept + "/KEEP", ""}},
       {"SKELDARN.CFG", "SOURCE.TXT", "SKELDARN.DAT", "SKELDARN.ERR", "TARGET.LST", kept + "\\KEEP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emptyFolder();
    put(c.files);
    run();
    EXPECT_EQ(get("SKELDARN.ERR"), record(76));
    // The whole set is compared, so a file created under a cut name fails the row too.
    EXPECT_EQ(names(), c.after);
  }
}

}  // namespace
}  // namespace skeldarn
