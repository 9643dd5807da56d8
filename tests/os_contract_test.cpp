// One contract for every layer under the file services: the fake in
// memory, and the real system in a scratch folder. The same bodies run over
// each: names and where they lead, opens in each mode, reads, writes, moves,
// locks held by another program, the flush and the clock. Where file systems
// differ, a row says which ability makes the difference.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fileio/channel_table.h"
#include "fileio/line_writer.h"
#include "fileio/os_error_table.h"
#include "file_helpers.h"
#include "platform/fake_os.h"
#include "test_support.h"
#include "write_position_steps.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_os.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_os.h"
#include "posix_lock_holder.h"
#endif

namespace skeldarn {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// One entry of a case's folder; paths are host paths ('/' separates).
struct Entry {
  // Unlistable: a directory that may be entered but not listed; Unopenable:
  // a file that only root may open.
  enum Kind { File, Directory, Link, Unlistable, Unopenable } kind;
  std::string path;
  std::string text = {};  // a file's contents, or where a link points
};

// Every file of a folder by its exact path: contents, "-> target" for a
// link, "<dir>" for a directory.
using Folder = std::map<std::string, std::string>;

const std::string kRecord = "rec\r\n";

// What a file system can do that another cannot, where names lead
// differently for it.
enum class Can : std::uint8_t {
  Nothing,
  HoldTwoSpellings,  // two names in one folder that differ only in case
  FoldDotDot,        // `..` taken out of a name before anything is looked up
  UseDriveLetters,   // "C:" names a drive
};

// What a case expects: the error the open raises, or none; for Input the
// bytes read; for Append the exact path of the file that takes the record.
struct Expected {
  std::optional<int> error;
  std::string result = {};
};

struct NameCase {
  const char* what;
  std::vector<Entry> folder;
  std::string name;  // as the program hands it over; a leading "@" is the folder's own absolute name
  OpenMode mode;
  Expected expected;
  // The case is only for a file system that can do this.
  Can needs = Can::Nothing;
  // A file system that can do this gives another result on purpose.
  Can differsWhere = Can::Nothing;
  Expected there = {};
};

// Another program holding a file: the lock or the open that a run's open
// waits for, let go of when this ends.
class Holder {
 public:
  virtual ~Holder() = default;
};

// A layer under test, with a scratch folder of its own: builds a folder,
// hands out its system, and shows the folder afterwards.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual const char* label() const = 0;
  virtual bool canMake(Entry::Kind kind) const = 0;
  virtual bool can(Can ability) const = 0;
  virtual void make(const Entry& entry) = 0;
  virtual Folder folder() = 0;
  // The folder's own name from the root, for names given in full.
  virtual std::string absolute() const = 0;
  // Runs `use` on a system of this layer's of its own; as a user bound by
  // permissions when the case needs one.
  virtual std::string outcome(const std::function<std::string(OsInterface&)>& use, bool unprivileged) = 0;
  // The layer's system, kept for the whole of a body.
  virtual OsInterface& os() = 0;
  // Another program cuts the file, with no lock and no handle of the run's.
  virtual void cut(const std::string& path, std::size_t length) = 0;
  // Another program holds the file, for as long as the holder lives; none
  // where no other program can be made.
  virtual std::unique_ptr<Holder> holdElsewhere(const std::string& /*path*/) { return nullptr; }

  void put(const std::string& path, const std::string& text) { make({Entry::File, path, text}); }
  std::string contents(const std::string& path) { return folder()[path]; }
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
  bool canMake(Entry::Kind kind) const override { return kind != Entry::Unopenable; }
  bool can(Can ability) const override { return ability == Can::HoldTwoSpellings; }
  void make(const Entry& entry) override {
    switch (entry.kind) {
      case Entry::File:
      case Entry::Unopenable: os_.addFile(entry.path, entry.text); break;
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
  std::string outcome(const std::function<std::string(OsInterface&)>& use, bool) override { return use(os_); }
  OsInterface& os() override { return os_; }
  void cut(const std::string& path, std::size_t length) override { os_.cutFile(path, length); }

 private:
  FakeOs os_;
};

#ifdef _WIN32
using SystemOs = Win32Os;
#else
using SystemOs = PosixOs;
#endif

// A scratch folder of its own as the working directory.
class RealLayer : public Layer {
 public:
  RealLayer() {
    dir_ = fs::temp_directory_path() / ("skeldarn-contract-" + std::to_string(++count_) + "-" + processId());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
#ifndef _WIN32
    chmod(dir_.c_str(), 0777);  // open to an unprivileged run
#endif
  }
  ~RealLayer() override {
    // Lets go of what was written, so the folder can be removed.
    if (os_) os_->flushWrittenFiles();
    os_.reset();
    fs::current_path(previous_);
    for (const auto& path : unlistable_) fs::permissions(path, fs::perms::all);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
#ifdef _WIN32
  const char* label() const override { return "win32"; }
  bool canMake(Entry::Kind kind) const override { return kind == Entry::File || kind == Entry::Directory; }
  bool can(Can ability) const override { return ability == Can::FoldDotDot || ability == Can::UseDriveLetters; }
#else
  const char* label() const override { return "posix"; }
  bool canMake(Entry::Kind) const override { return true; }
  bool can(Can ability) const override { return ability == Can::HoldTwoSpellings; }
#endif
  void make(const Entry& entry) override {
    const fs::path path = dir_ / entry.path;
    fs::create_directories(path.parent_path());
    switch (entry.kind) {
      case Entry::File:
      case Entry::Unopenable: testing::writeFile(path, entry.text); break;
      case Entry::Directory: fs::create_directories(path); break;
      case Entry::Link: fs::create_symlink(entry.text, path); break;
      case Entry::Unlistable:
        fs::create_directories(path);
        unlistable_.push_back(path);
        break;
    }
#ifndef _WIN32
    if (entry.kind != Entry::Link) {
      chmod(path.c_str(), entry.kind == Entry::File ? 0666 : entry.kind == Entry::Unopenable ? 0 : 0777);
    }
#endif
  }
  Folder folder() override {
    Folder found;
    addEntries(dir_, found);
    return found;
  }
  std::string absolute() const override { return dir_.string(); }
  std::string outcome(const std::function<std::string(OsInterface&)>& use, bool unprivileged) override {
#ifdef _WIN32
    (void)unprivileged;
    Win32Os os;
    std::string result = use(os);
    os.flushWrittenFiles();
    return result;
#else
    // Made unreadable only now, so the folder could be built and shown.
    for (const auto& path : unlistable_) chmod(path.c_str(), 0333);
    std::string result;
    if (unprivileged && geteuid() == 0) {
      result = asNobody(use);
    } else {
      PosixOs os;
      result = use(os);
    }
    for (const auto& path : unlistable_) chmod(path.c_str(), 0777);
    return result;
#endif
  }
  OsInterface& os() override {
    if (!os_) os_ = std::make_unique<SystemOs>();
    return *os_;
  }

#ifdef _WIN32
  void cut(const std::string& path, std::size_t length) override {
    HANDLE other = CreateFileW((dir_ / path).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(length);
    EXPECT_TRUE(SetFilePointerEx(other, to, nullptr, FILE_BEGIN) && SetEndOfFile(other));
    CloseHandle(other);
  }

  // Another program's open that shares nothing, as an editor saving it has.
  class Win32Holder : public Holder {
   public:
    explicit Win32Holder(HANDLE handle) : handle_(handle) {}
    ~Win32Holder() override { CloseHandle(handle_); }

   private:
    HANDLE handle_;
  };
  std::unique_ptr<Holder> holdElsewhere(const std::string& path) override {
    HANDLE handle = CreateFileW((dir_ / path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Holder>(handle);
  }
#else
  void cut(const std::string& path, std::size_t length) override {
    ASSERT_EQ(truncate((dir_ / path).c_str(), static_cast<off_t>(length)), 0);
  }

  // A child process holding a write lock on the whole file.
  class PosixHolder : public Holder {
   public:
    explicit PosixHolder(std::unique_ptr<testing::PosixLockHolder> held) : held_(std::move(held)) {}

   private:
    std::unique_ptr<testing::PosixLockHolder> held_;
  };
  std::unique_ptr<Holder> holdElsewhere(const std::string& path) override {
    auto held = testing::PosixLockHolder::hold((dir_ / path).string());
    if (!held) return nullptr;
    return std::make_unique<PosixHolder>(std::move(held));
  }
#endif

 private:
#ifdef _WIN32
  static std::string processId() { return std::to_string(GetCurrentProcessId()); }
#else
  static std::string processId() { return std::to_string(getpid()); }

  // As root every directory can be listed: the open runs in a child that has
  // become user nobody, and sends back what it met.
  static std::string asNobody(const std::function<std::string(OsInterface&)>& use) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      constexpr uid_t kNobody = 65534;
      std::string result = "could not become nobody";
      if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) {
        PosixOs os;
        result = use(os);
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
  std::unique_ptr<SystemOs> os_;
};

const std::vector<NameCase>& cases() {
  using E = Entry;
  static const std::vector<NameCase> all = {
      // Case variants.
      {"as written, though the capitals are there too",
       {{E::File, "source.txt", "lower"}, {E::File, "SOURCE.TXT", "upper"}},
       "source.txt", OpenMode::Input, {std::nullopt, "lower"}, Can::HoldTwoSpellings},
      {"in capitals", {{E::File, "SOURCE.TXT", "upper"}}, "source.txt", OpenMode::Input, {std::nullopt, "upper"}},
      {"without regard to case: the first in byte order",
       {{E::File, "aB", "second"}, {E::File, "Ab", "first"}},
       "ab", OpenMode::Input, {std::nullopt, "first"}, Can::HoldTwoSpellings},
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
       Can::Nothing, Can::FoldDotDot, {std::nullopt, "x"}},
      // Separators at the end, directories on the way.
      {"a trailing separator after a file", {{E::File, "TARGET.LST", "old\r\n"}}, "TARGET.LST/", OpenMode::Append, {76}},
      {"a trailing separator after a directory", {{E::Directory, "DIR"}}, "dir\\", OpenMode::Input, {75}},
      {"a directory where a file is read", {{E::Directory, "ADIR"}}, "adir", OpenMode::Input, {75}},
      {"a directory where a file is appended to", {{E::Directory, "ADIR"}}, "adir", OpenMode::Append, {75}},
      {"a missing file", {}, "missing.dat", OpenMode::Input, {53}},
      {"a file only root may open", {{E::Unopenable, "SHUT.TXT", "x"}}, "shut.txt", OpenMode::Input, {75}},
      {"a missing directory in the middle", {}, "nodir\\x.dat", OpenMode::Input, {76}},
      {"a create in a missing directory", {}, "nodir\\x.dat", OpenMode::Append, {76}},
      {"a file in the middle", {{E::File, "afile", ""}}, "afile\\x.dat", OpenMode::Append, {76}},
      // Without a separator after it, so that no open reaches past the
      // folder: where drives are, this is the working folder of drive C.
      {"a drive prefix", {{E::File, "X.TXT", "x"}}, "C:X.TXT", OpenMode::Input, {68},
       Can::Nothing, Can::UseDriveLetters, {std::nullopt, "x"}},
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
class OsContract : public ::testing::Test {};

using Layers = ::testing::Types<FakeLayer, RealLayer>;

class LayerNames {
 public:
  template <class L>
  static std::string GetName(int) {
    return std::is_same_v<L, FakeLayer> ? "Fake" : "Real";
  }
};
TYPED_TEST_SUITE(OsContract, Layers, LayerNames);

bool needs(const NameCase& c, Entry::Kind kind) {
  for (const auto& entry : c.folder) {
    if (entry.kind == kind) return true;
  }
  return false;
}

// The case is about what a user bound by permissions meets.
bool boundByPermissions(const NameCase& c) { return needs(c, Entry::Unlistable) || needs(c, Entry::Unopenable); }

// The case's folder made on the layer; false when that file system cannot
// hold it.
bool madeFor(Layer& layer, const NameCase& c) {
  if (c.needs != Can::Nothing && !layer.can(c.needs)) return false;
  for (const auto& entry : c.folder) {
    if (!layer.canMake(entry.kind)) return false;
  }
  for (const auto& entry : c.folder) layer.make(entry);
  return true;
}

const Expected& expectedOn(const Layer& layer, const NameCase& c) {
  return c.differsWhere != Can::Nothing && layer.can(c.differsWhere) ? c.there : c.expected;
}

TYPED_TEST(OsContract, EveryNameLeadsWhereItsRowSays) {
  for (const NameCase& c : cases()) {
    SCOPED_TRACE(c.what);
    TypeParam layer;
    if (!madeFor(layer, c)) continue;  // no such folder on this system
    const Expected& expected = expectedOn(layer, c);
    Folder before = layer.folder();

    std::string outcome =
        layer.outcome([&](OsInterface& os) { return openAndUse(os, c, layer.absolute()); }, boundByPermissions(c));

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

// What --check says an open meets is what the open then meets: for every
// name of the table, in every mode, the forecast's error (or none) is the
// open's, on a folder made afresh for each.
TYPED_TEST(OsContract, TheForecastOfEveryNameIsWhatTheOpenMeets) {
  for (const NameCase& c : cases()) {
    for (OpenMode mode : {OpenMode::Input, OpenMode::Output, OpenMode::Append}) {
      SCOPED_TRACE(std::string(c.what) + (mode == OpenMode::Input ? ", to read" : mode == OpenMode::Output ? ", to write" : ", to append"));
      TypeParam layer;
      if (!madeFor(layer, c)) break;
      const std::string name = c.name.starts_with("@") ? layer.absolute() + c.name.substr(1) : c.name;
      std::string outcome = layer.outcome(
          [&](OsInterface& os) {
            ChannelTable table(os);
            const std::int16_t forecast = table.forecastOpen(StringValue(name), mode).errorNumber;
            std::optional<int> opened = errorOf([&] { table.openChannel(1, StringValue(name), mode, 128); });
            table.closeAllChannels();
            return "forecast " + std::to_string(forecast) + ", open " + std::to_string(opened.value_or(0));
          },
          boundByPermissions(c));
      const std::string open = outcome.substr(outcome.find(", open ") + 7);
      EXPECT_EQ(outcome, "forecast " + open + ", open " + open) << layer.label() << ": " << c.name;
    }
  }
}

// What --check says of a name among spellings that differ only in case:
// the entry a run takes, and how many others stand beside it.
TYPED_TEST(OsContract, TheLookupOfANameCountsTheSpellingsARunDoesNotTake) {
  TypeParam layer;
  if (!layer.can(Can::HoldTwoSpellings)) GTEST_SKIP() << "one spelling of a name to a folder";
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

std::uint16_t handleOf(OsResult result) {
  EXPECT_FALSE(result.failed()) << "error " << result.errorCode;
  return static_cast<std::uint16_t>(result.value);
}

// Everything a handle gives, read in pieces of `piece` bytes.
std::string readAll(OsInterface& os, std::uint16_t handle, std::size_t piece = 7) {
  std::string bytes;
  std::vector<std::uint8_t> chunk(piece);
  for (;;) {
    OsResult got = os.readFile(handle, chunk.data(), piece);
    EXPECT_FALSE(got.failed()) << "error " << got.errorCode;
    if (got.failed() || got.value == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got.value);
  }
}

// Each access an open asks for, on a file that is there and on one that
// is not; a create makes the missing one empty, and one that is there it
// opens as it stands.
TYPED_TEST(OsContract, OpensInEachAccessAndCreatesOnlyWhatIsMissing) {
  TypeParam layer;
  OsInterface& os = layer.os();
  layer.put("DATA.TXT", "0123456789");
  for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    OsResult missing = os.openFile("NONE.TXT", access);
    EXPECT_EQ(missing.errorCode, dos::kFileNotFound);
    const OpenedFile opened = os.openFile("DATA.TXT", access);
    EXPECT_FALSE(opened.charDevice) << "a disk file";
    std::uint16_t handle = handleOf(opened);
    if (access != FileAccess::Write) {
      EXPECT_EQ(readAll(os, handle), "0123456789");
    }
    EXPECT_FALSE(os.closeFile(handle).failed());
  }
  const OpenedFile created = os.createFile("new.txt");
  EXPECT_FALSE(created.charDevice) << "a disk file";
  std::uint16_t made = handleOf(created);
  EXPECT_EQ(readAll(os, made), "");
  os.closeFile(made);
  std::uint16_t kept = handleOf(os.createFile("data.txt"));
  EXPECT_EQ(readAll(os, kept), "0123456789");
  os.closeFile(kept);
  EXPECT_EQ(layer.folder(), (Folder{{"DATA.TXT", "0123456789"}, {"NEW.TXT", ""}}));
}

// A read gives what is left when less is there than it asks for, nothing
// at the end, and nothing when it asks for nothing.
TYPED_TEST(OsContract, AReadGivesWhatIsThereUpToItsCount) {
  TypeParam layer;
  OsInterface& os = layer.os();
  layer.put("DATA.TXT", "0123456789");
  std::uint16_t handle = handleOf(os.openFile("DATA.TXT", FileAccess::Read));
  std::uint8_t buffer[32] = {};
  const struct {
    std::size_t asked;
    std::string given;
  } reads[] = {{0, ""}, {4, "0123"}, {0, ""}, {32, "456789"}, {32, ""}, {0, ""}};
  for (const auto& step : reads) {
    OsResult got = os.readFile(handle, buffer, step.asked);
    ASSERT_FALSE(got.failed()) << step.asked;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got.value), step.given) << step.asked;
  }
  os.closeFile(handle);
}

// A move gives the offset it reaches; one before the start is refused and
// leaves the pointer where it was.
TYPED_TEST(OsContract, AMoveGivesItsNewOffset) {
  TypeParam layer;
  OsInterface& os = layer.os();
  layer.put("DATA.TXT", "0123456789");
  std::uint16_t handle = handleOf(os.openFile("DATA.TXT", FileAccess::Read));
  const struct {
    std::int64_t offset;
    SeekOrigin origin;
    std::uint64_t reached;
  } moves[] = {{3, SeekOrigin::Start, 3}, {2, SeekOrigin::Current, 5}, {0, SeekOrigin::End, 10},
               {-2, SeekOrigin::End, 8},  {-8, SeekOrigin::Current, 0}, {12, SeekOrigin::Start, 12}};
  for (const auto& move : moves) {
    OsResult reached = os.seekFile(handle, move.offset, move.origin);
    EXPECT_FALSE(reached.failed()) << move.offset;
    EXPECT_EQ(reached.value, move.reached) << move.offset;
  }
  EXPECT_EQ(os.seekFile(handle, 4, SeekOrigin::Start).value, 4u);
  // Refused, with a code of the layer's own (a run never asks for it).
  EXPECT_TRUE(os.seekFile(handle, -5, SeekOrigin::Start).failed());
  std::uint8_t byte = 0;
  ASSERT_EQ(os.readFile(handle, &byte, 1).value, 1u);
  EXPECT_EQ(byte, '4');
  os.closeFile(handle);
}

TYPED_TEST(OsContract, AWriteOfNothingCutsTheFileAtThePointer) {
  TypeParam layer;
  OsInterface& os = layer.os();
  layer.put("CUT.TXT", "0123456789");
  std::uint16_t handle = handleOf(os.openFile("CUT.TXT", FileAccess::ReadWrite));
  EXPECT_EQ(os.seekFile(handle, 4, SeekOrigin::Start).value, 4u);
  EXPECT_FALSE(os.writeFile(handle, nullptr, 0).failed());
  EXPECT_EQ(os.seekFile(handle, 0, SeekOrigin::End).value, 4u);
  os.closeFile(handle);
  EXPECT_EQ(layer.contents("CUT.TXT"), "0123");
}

TYPED_TEST(OsContract, AMoveToTheEndWritesAtTheEndAsItStandsAndAMoveToAnOffsetWritesThere) {
  TypeParam layer;
  OsInterface& os = layer.os();
  layer.put("LOG", testing::kWritePositionStart);
  std::uint16_t handle = handleOf(os.openFile("LOG", FileAccess::ReadWrite));
  testing::checkWritePositions(
      os, handle, [&](std::size_t length) { layer.cut("LOG", length); }, [&] { return layer.contents("LOG"); });
  os.closeFile(handle);
}

// A reader reads the file as it stood at its open, whatever the run appends
// to it meanwhile.
TYPED_TEST(OsContract, AReaderSeesTheFileAsItStoodAtTheOpen) {
  TypeParam layer;
  layer.put("GROW.TXT", "0123456789");
  ChannelTable table(layer.os());
  table.openChannel(3, StringValue("GROW.TXT"), OpenMode::Input, 128);
  table.openChannel(4, StringValue("GROW.TXT"), OpenMode::Append, 128);
  const std::uint8_t more[] = {'a', 'b', 'c'};
  table.writeBytes(*table.findChannel(4), more, 3);
  std::string read;
  FileChannel& reader = *table.findChannel(3);
  for (PeekResult next; (next = table.readByte(reader)).ready;) read.push_back(static_cast<char>(next.byte));
  EXPECT_EQ(read, "0123456789");
  EXPECT_EQ(table.isAtEnd(3), -1);
  table.writeBytes(*table.findChannel(4), more, 3);
  EXPECT_EQ(table.peekByte(reader).ready, 0) << "nor what the run appends after the end was read";
  table.closeAllChannels();
  EXPECT_EQ(layer.contents("GROW.TXT"), "0123456789abcabc");
}

// Two channels of one run appending to one file under two spellings of its
// name: the second never waits for the first, and adds after its record.
TYPED_TEST(OsContract, TwoAppendingChannelsOfOneRunShareAFile) {
  TypeParam layer;
  ChannelTable table(layer.os());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(errorOf([&] { table.openChannel(4, StringValue("SAME.TXT"), OpenMode::Append, 128); }), std::nullopt);
  printText(table, 4, StringValue("four"));
  endPrintLine(table, 4);
  ASSERT_EQ(errorOf([&] { table.openChannel(7, StringValue("same.txt"), OpenMode::Append, 128); }), std::nullopt);
  printText(table, 7, StringValue("seven"));
  endPrintLine(table, 7);
  table.closeAllChannels();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "a run never waits for itself";
  EXPECT_EQ(layer.folder(), (Folder{{"SAME.TXT", "four\r\nseven\r\n"}}));
}

// Two channels of one run writing one file, and a third reading it: a run
// never waits for itself.
TYPED_TEST(OsContract, TwoWritingHandlesOfOneRunOnOneFileDoNotWaitForEachOther) {
  TypeParam layer;
  OsInterface& os = layer.os();
  layer.put("BOTH.TXT", "");
  auto started = std::chrono::steady_clock::now();
  std::uint16_t first = handleOf(os.openFile("BOTH.TXT", FileAccess::ReadWrite));
  std::uint16_t second = handleOf(os.createFile("both.txt"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  const std::uint8_t a[] = {'a'}, b[] = {'b'};
  EXPECT_EQ(os.writeFile(first, a, 1).value, 1u);
  EXPECT_EQ(os.seekFile(second, 1, SeekOrigin::Start).value, 1u);
  EXPECT_EQ(os.writeFile(second, b, 1).value, 1u);
  std::uint16_t reader = handleOf(os.openFile("both.txt", FileAccess::Read));
  EXPECT_EQ(readAll(os, reader), "ab");
  os.closeFile(reader);
  os.closeFile(first);
  os.closeFile(second);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(layer.folder(), (Folder{{"BOTH.TXT", "ab"}}));
}

// What another program's hold on a file means: the lookup sees it, and an
// open waits for it, then goes on once it is let go.
TYPED_TEST(OsContract, AFileAnotherProgramHoldsIsSeenAndWaitedFor) {
  TypeParam layer;
  layer.put("HELD.TXT", "x");
  std::unique_ptr<Holder> held = layer.holdElsewhere("HELD.TXT");
  if (!held) GTEST_SKIP() << "no other program to hold a file";
  OsInterface& os = layer.os();
  ChannelTable table(os);
  const OpenForecast forecast = table.forecastOpen(StringValue("held.txt"), OpenMode::Append);
  EXPECT_TRUE(forecast.lookup.lockedByOther);
  EXPECT_TRUE(forecast.waitsForLock);
  EXPECT_EQ(forecast.errorNumber, errorNumberForOsCode(dos::kSharingViolation));
  EXPECT_TRUE(table.forecastOpen(StringValue("held.txt"), OpenMode::Input).waitsForLock);

  // Let go while the open waits: far sooner than the wait's bound.
  for (FileAccess access : {FileAccess::ReadWrite, FileAccess::Read}) {
    SCOPED_TRACE(static_cast<int>(access));
    if (!held) held = layer.holdElsewhere("HELD.TXT");
    ASSERT_TRUE(held);
    const auto begun = std::chrono::steady_clock::now();
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held.reset();
    });
    OsResult opened = os.openFile("HELD.TXT", access);
    const auto waited = std::chrono::steady_clock::now() - begun;
    release.join();
    EXPECT_FALSE(opened.failed()) << "error " << opened.errorCode;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
    if (!opened.failed()) os.closeFile(static_cast<std::uint16_t>(opened.value));
  }
  EXPECT_FALSE(os.lookUpName("held.txt").lockedByOther);
}

// The flush puts what was written on disk and finds it done the next time.
TYPED_TEST(OsContract, TheFlushTakesWhatWasWrittenOnce) {
  TypeParam layer;
  OsInterface& os = layer.os();
  std::uint16_t handle = handleOf(os.createFile("flushed.txt"));
  const std::uint8_t bytes[] = {'x', 'y'};
  EXPECT_EQ(os.writeFile(handle, bytes, 2).value, 2u);
  os.closeFile(handle);
  for (int round = 0; round < 2; ++round) {
    OsResult flushed = os.flushWrittenFiles();
    EXPECT_FALSE(flushed.failed()) << round;
    EXPECT_EQ(flushed.value, 0u) << round;
  }
  EXPECT_EQ(layer.folder(), (Folder{{"FLUSHED.TXT", "xy"}}));
}

// A reading of the clock names a second, the hundredths past it, and the
// second after it.
TYPED_TEST(OsContract, TheClockNamesItsSecondAndTheNext) {
  TypeParam layer;
  const ClockReading reading = layer.os().readClock();
  EXPECT_GE(reading.hundredths, 0);
  EXPECT_LT(reading.hundredths, 100);
  auto seconds = [](const LocalTime& at) { return (at.hours * 60 + at.minutes) * 60 + at.seconds; };
  const int step = (seconds(reading.nextSecond) - seconds(reading.second) + 86400) % 86400;
  // An hour more or less across a switch of daylight-saving time.
  EXPECT_TRUE(step == 1 || step == 3601 || step == 86400 - 3599) << step;
  EXPECT_GE(reading.second.year, 2024);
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
