// One table of name and open cases, run over every layer that finds names:
// the fake in memory, and the real system in a scratch folder. A layer that
// differs from the others on purpose says so in the row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileio/channel_table.h"
#include "file_helpers.h"
#include "platform/fake_os.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_os.h"
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_os.h"
#endif

namespace skeldarn {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// One entry of a case's folder; paths are host paths ('/' separates).
struct Entry {
  enum Kind { File, Directory, Link, Unlistable } kind;
  std::string path;
  std::string text = {};  // a file's contents, or where a link points
};

// Every file of a folder by its exact path: contents, "-> target" for a
// link, "<dir>" for a directory.
using Folder = std::map<std::string, std::string>;

const std::string kRecord = "rec\r\n";

// What a case expects: the error the open raises, or none; for Input the
// bytes read; for Append the exact path of the file that takes the record.
struct Expected {
  std::optional<int> error;
  std::string result = {};
  bool applies = true;  // false: a folder that system cannot hold
};

struct NameCase {
  const char* what;
  std::vector<Entry> folder;
  std::string name;  // as the program hands it over; a leading "@" is the folder's own absolute name
  OpenMode mode;
  Expected expected;
  // Windows resolves names itself: where it gives another result on
  // purpose, why, and what it gives.
  const char* onWindowsBecause = nullptr;
  Expected onWindows = {};
};

// A layer under test: builds a folder, opens names through a channel table
// over it, and shows the folder afterwards.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual const char* label() const = 0;
  virtual bool canMake(Entry::Kind kind) const = 0;
  virtual bool isWindows() const { return false; }
  virtual void make(const Entry& entry) = 0;
  virtual Folder folder() = 0;
  // The folder's own name from the root, for names given in full.
  virtual std::string absolute() const = 0;
  // Runs `open` on this layer's system; as a user bound by permissions when
  // the case needs one.
  virtual std::string outcome(const std::function<std::string(OsInterface&)>& open, bool unprivileged) = 0;
};

// Opens the name as the case says and tells what happened, in one string.
std::string openAndUse(OsInterface& os, const NameCase& c, const std::string& absolute) {
  ChannelTable table(os);
  std::string read;
  const std::string name = c.name.starts_with("@") ? absolute + c.name.substr(1) : c.name;
  std::optional<int> error = errorOf([&] {
    table.openChannel(1, StringValue(name), c.mode, 128);
    FileChannel& channel = table.openedChannel(1);
    if (c.mode == OpenMode::Input) {
      for (PeekResult next; (next = table.readByte(channel)).ready;) read.push_back(static_cast<char>(next.byte));
    } else {
      table.writeBytes(channel, reinterpret_cast<const std::uint8_t*>(kRecord.data()), kRecord.size());
    }
    table.closeChannel(1);
  });
  return error ? "error " + std::to_string(*error) : "read \"" + read + "\"";
}

class FakeLayer : public Layer {
 public:
  const char* label() const override { return "fake"; }
  bool canMake(Entry::Kind) const override { return true; }
  void make(const Entry& entry) override {
    switch (entry.kind) {
      case Entry::File: os_.addFile(entry.path, entry.text); break;
      case Entry::Directory: os_.addDirectory(entry.path); break;
      case Entry::Link: os_.addLink(entry.path, entry.text); break;
      case Entry::Unlistable:
        os_.addDirectory(entry.path);
        os_.forbidListing(entry.path);
        break;
    }
  }
  Folder folder() override { return os_.folder(); }
  std::string absolute() const override { return ""; }
  std::string outcome(const std::function<std::string(OsInterface&)>& open, bool) override { return open(os_); }

 private:
  FakeOs os_;
};

// A scratch folder of its own as the working directory.
class RealLayer : public Layer {
 public:
  RealLayer() {
    dir_ = fs::temp_directory_path() / ("skeldarn-names-" + std::to_string(++count_) + "-" + processId());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
#ifndef _WIN32
    chmod(dir_.c_str(), 0777);  // open to an unprivileged run
#endif
  }
  ~RealLayer() override {
    fs::current_path(previous_);
    for (const auto& path : unlistable_) fs::permissions(path, fs::perms::all);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
#ifdef _WIN32
  const char* label() const override { return "win32"; }
  bool isWindows() const override { return true; }
  bool canMake(Entry::Kind kind) const override { return kind == Entry::File || kind == Entry::Directory; }
#else
  const char* label() const override { return "posix"; }
  bool canMake(Entry::Kind) const override { return true; }
#endif
  void make(const Entry& entry) override {
    const fs::path path = dir_ / entry.path;
    fs::create_directories(path.parent_path());
    switch (entry.kind) {
      case Entry::File: testing::writeFile(path, entry.text); break;
      case Entry::Directory: fs::create_directories(path); break;
      case Entry::Link: fs::create_symlink(entry.text, path); break;
      case Entry::Unlistable:
        fs::create_directories(path);
        unlistable_.push_back(path);
        break;
    }
#ifndef _WIN32
    if (entry.kind != Entry::Link) chmod(path.c_str(), entry.kind == Entry::File ? 0666 : 0777);
#endif
  }
  Folder folder() override {
    Folder found;
    addEntries(dir_, found);
    return found;
  }
  std::string absolute() const override { return dir_.string(); }
  std::string outcome(const std::function<std::string(OsInterface&)>& open, bool unprivileged) override {
#ifdef _WIN32
    (void)unprivileged;
    Win32Os os;
    return open(os);
#else
    // Made unreadable only now, so the folder could be built and shown.
    for (const auto& path : unlistable_) chmod(path.c_str(), 0333);
    std::string result;
    if (unprivileged && geteuid() == 0) {
      result = asNobody(open);
    } else {
      PosixOs os;
      result = open(os);
    }
    for (const auto& path : unlistable_) chmod(path.c_str(), 0777);
    return result;
#endif
  }

 private:
#ifdef _WIN32
  static std::string processId() { return std::to_string(GetCurrentProcessId()); }
#else
  static std::string processId() { return std::to_string(getpid()); }

  // As root every directory can be listed: the open runs in a child that has
  // become user nobody, and sends back what it met.
  static std::string asNobody(const std::function<std::string(OsInterface&)>& open) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      constexpr uid_t kNobody = 65534;
      std::string result = "could not become nobody";
      if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) {
        PosixOs os;
        result = open(os);
      }
      (void)!write(channel[1], result.data(), result.size());
      _exit(0);
    }
    close(channel[1]);
    std::string result;
    char chunk[256];
    for (ssize_t got; (got = read(channel[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<std::size_t>(got));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
  }
#endif

  // Links are shown, never followed: some lead nowhere, some in a loop.
  void addEntries(const fs::path& directory, Folder& found) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      std::string path = entry.path().lexically_relative(dir_).generic_string();
      fs::file_status status = fs::symlink_status(entry.path());
      if (fs::is_symlink(status)) {
        found[path] = "-> " + fs::read_symlink(entry.path()).generic_string();
      } else if (fs::is_directory(status)) {
        found[path] = "<dir>";
        addEntries(entry.path(), found);
      } else {
        found[path] = testing::readFile(entry.path());
      }
    }
  }

  static inline int count_ = 0;
  fs::path dir_, previous_;
  std::vector<fs::path> unlistable_;
};

const std::vector<NameCase>& cases() {
  using E = Entry;
  static const std::vector<NameCase> all = {
      // Case variants.
      {"as written, though the capitals are there too",
       {{E::File, "source.txt", "lower"}, {E::File, "SOURCE.TXT", "upper"}},
       "source.txt", OpenMode::Input, {std::nullopt, "lower"},
       "Windows holds one file per name, whatever its case", {std::nullopt, "", false}},
      {"in capitals", {{E::File, "SOURCE.TXT", "upper"}}, "source.txt", OpenMode::Input, {std::nullopt, "upper"}},
      {"without regard to case: the first in byte order",
       {{E::File, "aB", "second"}, {E::File, "Ab", "first"}},
       "ab", OpenMode::Input, {std::nullopt, "first"},
       "Windows holds one file per name, whatever its case", {std::nullopt, "", false}},
      {"without regard to case, a directory at a time",
       {{E::File, "Sub/Data.Txt", "nested"}}, "sub\\data.txt", OpenMode::Input, {std::nullopt, "nested"}},
      {"a name from the root, a directory at a time",
       {{E::File, "Sub/Data.Txt", "nested"}}, "@/sub\\DATA.TXT", OpenMode::Input, {std::nullopt, "nested"}},
      {"an append to a name of another case goes to that file",
       {{E::File, "Log.Txt", "old\r\n"}}, "log.txt", OpenMode::Append, {std::nullopt, "Log.Txt"}},
      {"a new name is created in capitals",
       {{E::Directory, "out"}}, "out\\new.lst", OpenMode::Append, {std::nullopt, "out/NEW.LST"}},
      // . and ..
      {". stays where it is", {{E::File, "sub/X.TXT", "x"}}, "./sub/./x.txt", OpenMode::Input, {std::nullopt, "x"}},
      {".. walks back out of a directory that is there",
       {{E::Directory, "sub"}, {E::File, "X.TXT", "x"}}, "sub/../x.txt", OpenMode::Input, {std::nullopt, "x"}},
      {".. after a directory that is not there",
       {{E::File, "D/X", "x"}}, "NOPE/../D/X", OpenMode::Input, {76},
       "Windows folds .. out of the name before it looks", {std::nullopt, "x"}},
      // Separators at the end, directories on the way.
      {"a trailing separator after a file", {{E::File, "TARGET.LST", "old\r\n"}}, "TARGET.LST/", OpenMode::Append, {76}},
      {"a trailing separator after a directory", {{E::Directory, "DIR"}}, "dir\\", OpenMode::Input, {75}},
      {"a directory where a file is read", {{E::Directory, "ADIR"}}, "adir", OpenMode::Input, {75}},
      {"a directory where a file is appended to", {{E::Directory, "ADIR"}}, "adir", OpenMode::Append, {75}},
      {"a missing file", {}, "missing.dat", OpenMode::Input, {53}},
      {"a missing directory in the middle", {}, "nodir\\x.dat", OpenMode::Input, {76}},
      {"a create in a missing directory", {}, "nodir\\x.dat", OpenMode::Append, {76}},
      {"a file in the middle", {{E::File, "afile", ""}}, "afile\\x.dat", OpenMode::Append, {76}},
      {"a drive prefix", {{E::File, "X.TXT", "x"}}, "C:\\X.TXT", OpenMode::Input, {68},
       "the drive letters are Windows' own", {53}},
      // Links.
      {"a link that leads nowhere is appended through",
       {{E::Directory, "real"}, {E::Link, "TARGET.LST", "real/LIST.TXT"}},
       "target.lst", OpenMode::Append, {std::nullopt, "real/LIST.TXT"}},
      {"a link that leads nowhere is no file to read",
       {{E::Link, "SOURCE.TXT", "gone.txt"}}, "SOURCE.TXT", OpenMode::Input, {53}},
      {"a link to itself is the name's, though the capitals are there",
       {{E::Link, "t.lst", "t.lst"}, {E::File, "T.LST", "old\r\n"}}, "t.lst", OpenMode::Append, {76}},
      {"a loop of links is the name's, though the capitals are there",
       {{E::Link, "source.txt", "other.txt"}, {E::Link, "other.txt", "source.txt"}, {E::File, "SOURCE.TXT", "x,abc"}},
       "source.txt", OpenMode::Input, {76}},
      {"a link through a file is the name's, though the capitals are there",
       {{E::File, "afile", ""}, {E::Link, "t.lst", "afile/x"}, {E::File, "T.LST", "old\r\n"}},
       "t.lst", OpenMode::Append, {76}},
      // A directory that may be entered but not listed.
      {"not listed: a new name there", {{E::Unlistable, "logs"}}, "logs/new.log", OpenMode::Append,
       {std::nullopt, "logs/NEW.LOG"}},
      {"not listed: a name in capitals", {{E::Unlistable, "logs"}, {E::File, "logs/X.TXT", "x"}}, "logs/x.txt",
       OpenMode::Input, {std::nullopt, "x"}},
      {"not listed: a link that leads nowhere",
       {{E::Unlistable, "logs"}, {E::Link, "logs/TARGET.LST", "real.lst"}}, "logs/TARGET.LST", OpenMode::Append,
       {std::nullopt, "logs/real.lst"}},
      {"not listed: a name of mixed case cannot be found",
       {{E::Unlistable, "logs"}, {E::File, "logs/Mixed.Txt", "x"}}, "logs/mixed.txt", OpenMode::Input, {53}},
  };
  return all;
}

template <class L>
class NameContract : public ::testing::Test {};

using Layers = ::testing::Types<FakeLayer, RealLayer>;

class LayerNames {
 public:
  template <class L>
  static std::string GetName(int) {
    return std::is_same_v<L, FakeLayer> ? "Fake" : "Real";
  }
};
TYPED_TEST_SUITE(NameContract, Layers, LayerNames);

bool needs(const NameCase& c, Entry::Kind kind) {
  for (const auto& entry : c.folder) {
    if (entry.kind == kind) return true;
  }
  return false;
}

TYPED_TEST(NameContract, EveryNameLeadsWhereItsRowSays) {
  for (const NameCase& c : cases()) {
    SCOPED_TRACE(c.what);
    TypeParam layer;
    const Expected& expected = layer.isWindows() && c.onWindowsBecause ? c.onWindows : c.expected;
    bool possible = expected.applies;
    for (const auto& entry : c.folder) possible = possible && layer.canMake(entry.kind);
    if (!possible) continue;  // no such folder on this system
    for (const auto& entry : c.folder) layer.make(entry);
    Folder before = layer.folder();

    std::string outcome =
        layer.outcome([&](OsInterface& os) { return openAndUse(os, c, layer.absolute()); }, needs(c, Entry::Unlistable));

    Folder after = before;
    std::string wanted;
    if (expected.error) {
      wanted = "error " + std::to_string(*expected.error);
    } else if (c.mode == OpenMode::Input) {
      wanted = "read \"" + expected.result + "\"";
    } else {
      wanted = "read \"\"";
      after[expected.result] += kRecord;
    }
    EXPECT_EQ(outcome, wanted) << layer.label() << ": " << c.name;
    EXPECT_EQ(layer.folder(), after) << layer.label() << ": " << c.name;
  }
}

// What --check says of a name among spellings that differ only in case:
// the entry a run takes, and how many others stand beside it. A Windows
// folder holds one spelling of a name.
TYPED_TEST(NameContract, TheLookupOfANameCountsTheSpellingsARunDoesNotTake) {
  TypeParam layer;
  if (layer.isWindows()) GTEST_SKIP() << "one spelling of a name to a folder";
  using E = Entry;
  for (const auto& entry : {E{E::File, "source.txt", "a"}, E{E::File, "Source.txt", "b"}, E{E::File, "SOURCE.TXT", "c"},
                            E{E::File, "alone.txt", "d"}, E{E::Directory, "sub"}, E{E::File, "sub/X.Lst", "e"}}) {
    layer.make(entry);
  }
  const struct {
    const char* name;
    std::string taken;
  } rows[] = {
      {"source.txt", "source.txt 2"},      // as written
      {"sOURCE.txt", "SOURCE.TXT 2"},      // in capitals
      {"alone.txt", "alone.txt 0"},        // no other spelling
      {"sub/x.lst", "sub/X.Lst 0"},        // found by listing, alone there
      {"missing.txt", "MISSING.TXT -"},    // nothing to count
  };
  layer.outcome(
      [&](OsInterface& os) {
        for (const auto& row : rows) {
          NameLookup lookup = os.lookUpName(row.name);
          EXPECT_EQ(lookup.errorCode, 0) << layer.label() << ": " << row.name;
          std::string path = lookup.path;
          if (path.starts_with("./")) path.erase(0, 2);
          const std::string seen = path + " " + (lookup.exists ? std::to_string(lookup.otherSpellings) : "-");
          EXPECT_EQ(seen, row.taken) << layer.label() << ": " << row.name;
        }
        return std::string();
      },
      false);
}

// A run appends to the same name at every addition: a name found only by
// listing its directory is listed for once, until it is gone.
TEST(NamesOfARun, ANameFoundWithoutRegardToCaseIsListedForOnce) {
  FakeOs os;
  for (int i = 0; i < 2000; ++i) os.addFile("entry" + std::to_string(i) + ".txt", "");
  os.addFile("Target.Lst", "");
  ChannelTable table(os);
  auto append = [&] {
    table.openChannel(4, StringValue("target.lst"), OpenMode::Append, 128);
    table.writeBytes(*table.findChannel(4), reinterpret_cast<const std::uint8_t*>(kRecord.data()), kRecord.size());
    table.closeChannel(4);
  };
  for (int i = 0; i < 50; ++i) append();
  EXPECT_EQ(os.listings(), 1);
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += kRecord;
  EXPECT_EQ(os.folder()["Target.Lst"], fifty);

  os.remove("Target.Lst");
  append();
  append();
  EXPECT_EQ(os.listings(), 2) << "once more when it is gone, then kept again";
  EXPECT_EQ(os.folder()["TARGET.LST"], kRecord + kRecord);
}

}  // namespace
}  // namespace skeldarn
