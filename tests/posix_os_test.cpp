#include "platform/posix_os.h"
#include "platform/posix_error_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "fileio/channel_table.h"
#include "fileio/line_writer.h"
#include "fileio/os_error_table.h"
#include "file_helpers.h"
#include "posix_lock_holder.h"
#include "test_support.h"

namespace skeldarn {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::sv;

// Each errno a request can meet, through to the number a run records.
TEST(PosixErrno, EachIsRecordedAsTheNumberOfItsMeaning) {
  const std::pair<int, int> rows[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ENAMETOOLONG, 76}, {ELOOP, 76}, {EACCES, 75}, {EPERM, 75},  {EISDIR, 75},
      {EROFS, 70},  {EMFILE, 67},  {ENFILE, 67},       {ENOMEM, 7}, {EBUSY, 70},  {ETXTBSY, 70}, {EXDEV, 74},
      {ENXIO, 68},  {ENODEV, 68},  {EBADF, 51},        {EIO, 57},   {EINVAL, 57}, {ENOSPC, 57}, {EOVERFLOW, 57},
  };
  for (const auto& [error, number] : rows) EXPECT_EQ(errorNumberForOsCode(dosCodeForErrno(error)), number) << strerror(error);
}

// Each test runs in a fresh directory of its own.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skeldarn-posix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void put(const fs::path& path, std::string_view bytes) { testing::writeFile(path, bytes); }
  static std::string get(const fs::path& path) { return testing::readFile(path); }
  std::optional<int> openError(std::int16_t number, std::string_view name, OpenMode mode) {
    return errorOf([&] { table.openChannel(number, StringValue(name), mode, 128); });
  }

  PosixOs os;
  ChannelTable table{os};
  fs::path dir_, previous_;
};

// The local time of a whole second, as the C library gives it.
LocalTime localAt(time_t seconds) {
  tm local{};
  localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

bool sameTime(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hours == b.hours && a.minutes == b.minutes &&
         a.seconds == b.seconds;
}

// The clock the program reads (time() may lag it by a tick).
time_t secondNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(PosixClock, EveryReadingNamesItsSecondAndTheNextAsTheSecondsGoBy) {
  // Readings many to a second and across three of them: each must be the
  // second it fell in, and the one after, however often either was read.
  PosixOs os;
  std::vector<time_t> seen;
  const time_t giveUp = secondNow() + 10;  // only against a hang
  while (seen.size() < 3 && secondNow() < giveUp) {
    const time_t before = secondNow();
    const ClockReading reading = os.readClock();
    const time_t after = secondNow();
    bool found = false;
    for (time_t at = before; at <= after && !found; ++at) {
      found = sameTime(reading.second, localAt(at)) && sameTime(reading.nextSecond, localAt(at + 1));
      if (found && (seen.empty() || seen.back() != at)) seen.push_back(at);
    }
    ASSERT_TRUE(found) << "a reading between " << before << " and " << after << " names another second";
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(PosixFiles, DevNullIsACharacterDevice) {
  EXPECT_EQ(openError(4, "/dev/null", OpenMode::Append), 54);
  ASSERT_EQ(openError(1, "/dev/null", OpenMode::Input), std::nullopt);
  EXPECT_EQ(table.isAtEnd(1), -1);
  ASSERT_EQ(openError(2, "/dev/null", OpenMode::Output), std::nullopt);
  printText(table, 2, sv("gone"));
  table.closeAllChannels();
}

// A write to one of the kernel's own files is a request to it, not data:
// such a file is a device to a writer, forecast so, and nothing reaches it.
// (This process's own name, which a write would change.)
TEST_F(PosixFiles, AKernelFileIsADeviceToAWriter) {
  const std::string name = get("/proc/self/comm");
  EXPECT_EQ(table.forecastOpen(StringValue("/proc/self/comm"), OpenMode::Append).errorNumber, 54);
  EXPECT_TRUE(os.lookUpName("/proc/self/comm").pseudoFile);
  EXPECT_EQ(openError(4, "/proc/self/comm", OpenMode::Append), 54);
  EXPECT_EQ(get("/proc/self/comm"), name);
  EXPECT_EQ(openError(3, "/proc/self/comm", OpenMode::Input), std::nullopt) << "a reader reads it as a file";
  EXPECT_EQ(table.isAtEnd(3), 0);
  table.closeAllChannels();
}

// What a look-up tells beside the answer: where links lead, the owner,
// the first folder on the way others may write.
TEST_F(PosixFiles, ALookUpTellsWhereLinksLeadAndWhoOwnsWhat) {
  put("real/LIST.TXT", "x");
  fs::create_symlink("real/LIST.TXT", "TARGET.LST");
  fs::create_symlink("real/NEW.TXT", "NEW.LST");
  fs::create_symlink("real", "through");
  const std::string real = fs::canonical("real").string();
  const struct {
    const char* name;
    bool exists;
    std::string target;
  } rows[] = {
      {"real/LIST.TXT", true, ""},
      {"TARGET.LST", true, real + "/LIST.TXT"},
      {"through/LIST.TXT", true, real + "/LIST.TXT"},  // a link to a folder on the way
      {"new.lst", false, real + "/NEW.TXT"},  // a link that leads nowhere: where its create makes the file
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NameLookup found = os.lookUpName(row.name);
    EXPECT_EQ(found.errorCode, 0);
    EXPECT_EQ(found.writeRefusal, 0);
    EXPECT_EQ(found.exists, row.exists);
    EXPECT_EQ(found.target, row.target);
    EXPECT_EQ(found.unsafe, UnsafePath::None);
    EXPECT_EQ(found.ownerKnown, row.exists);
    if (row.exists) {
      EXPECT_EQ(found.owner, geteuid());
    }
    EXPECT_EQ(found.folderWritableByOthers, "") << "the test's folder is its own";
  }
  fs::permissions("real", fs::perms::all);
  EXPECT_EQ(os.lookUpName("TARGET.LST").folderWritableByOthers, real);
  EXPECT_EQ(os.lookUpName("real/LIST.TXT").folderWritableByOthers, real);
}

// The process holding a lock, and its user, as the system tells them.
TEST_F(PosixFiles, ALookUpNamesTheProcessHoldingALock) {
  put("LIST", "abc\r\n");
  auto holder = testing::PosixLockHolder::hold("LIST");
  ASSERT_TRUE(holder) << "the holder could not lock";
  NameLookup found = os.lookUpName("LIST");
  const pid_t holderId = holder->processId();
  holder.reset();
  EXPECT_TRUE(found.lockedByOther);
  EXPECT_EQ(found.lockHolder, holderId);
  EXPECT_TRUE(found.lockHolderUserKnown);
  EXPECT_EQ(found.lockHolderUser, geteuid());
}

TEST_F(PosixFiles, ARefusalCarriesTheErrnoBesideTheDosCode) {
  fs::create_directory("FOLDER");
  put("LIST", "abc");
  const std::uint16_t writer = static_cast<std::uint16_t>(os.openFile("LIST", FileAccess::Write).value);
  std::uint8_t byte = 0;
  const struct {
    const char* what;
    OsResult result;
    std::uint16_t code;
    std::uint32_t errnoGiven;
  } cases[] = {
      {"a folder opened for writing", os.openFile("FOLDER", FileAccess::Write), dos::kAccessDenied, EISDIR},
      {"a read of a handle open for writing only", os.readFile(writer, &byte, 1), dos::kInvalidHandle, EBADF},
      {"a handle never opened", os.readFile(4000, &byte, 1), dos::kInvalidHandle, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.errorCode, c.code) << c.what;
    EXPECT_EQ(c.result.hostError, c.errnoGiven) << c.what << ": " << strerror(static_cast<int>(c.result.hostError));
  }
  os.closeFile(writer);
}

// A FIFO is read as a device: the byte read to learn that its input goes on
// is the next read's first, asking again takes no other, and its end is
// its writer's going.
TEST_F(PosixFiles, AFifoIsReadAheadByOneByteToTellItsEnd) {
  // An open or a read that waits on the pipe ends the test in seconds, not
  // at CTest's backstop.
  struct Deadline {
    Deadline() { alarm(10); }
    ~Deadline() { alarm(0); }
  } deadline;
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  OpenedFile opened = os.openFile("PIPE", FileAccess::Read);
  ASSERT_FALSE(opened.failed());
  EXPECT_TRUE(opened.charDevice);
  const auto handle = static_cast<std::uint16_t>(opened.value);
  const int writer = open("PIPE", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "ab", 2), 2);
  // Nothing below waits: the bytes are there, then the writer is gone.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(os.inputEnded(handle).value, 0u);
  EXPECT_EQ(os.inputEnded(handle).value, 0u);
  std::uint8_t bytes[4] = {};
  ASSERT_EQ(os.readFile(handle, bytes, sizeof bytes).value, 1u);
  EXPECT_EQ(bytes[0], 'a');
  close(writer);
  ASSERT_EQ(os.readFile(handle, bytes, sizeof bytes).value, 1u);
  EXPECT_EQ(bytes[0], 'b');
  EXPECT_EQ(os.inputEnded(handle).value, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2)) << "waited on a pipe with input";
  os.closeFile(handle);
}

// A reader holds the file shared from its open until its first read, so a
// writer elsewhere cannot change it between the size and the first bytes.
TEST_F(PosixFiles, AReaderHoldsItsLockUntilItsFirstRead) {
  put("LIST", "abc");
  const int other = open("LIST", O_RDWR);
  ASSERT_GE(other, 0);
  auto writerLocks = [other] {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool granted = fcntl(other, F_OFD_SETLK, &lock) == 0;
    lock.l_type = F_UNLCK;
    if (granted) fcntl(other, F_OFD_SETLK, &lock);
    return granted;
  };
  OsResult opened = os.openFile("LIST", FileAccess::Read);
  ASSERT_FALSE(opened.failed());
  const auto handle = static_cast<std::uint16_t>(opened.value);
  EXPECT_FALSE(writerLocks()) << "no lock from the open";
  std::uint8_t bytes[3] = {};
  EXPECT_EQ(os.readFile(handle, bytes, 1).value, 1u);
  EXPECT_TRUE(writerLocks()) << "the lock outlived the first read";
  EXPECT_EQ(os.readFile(handle, bytes, 2).value, 2u);
  os.closeFile(handle);
  close(other);
}

TEST_F(PosixFiles, AFileSizeLimitIsADiskFullAndTheProcessLives) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    PosixOs childOs;
    ChannelTable channels(childOs);
    auto error = errorOf([&] {
      channels.openChannel(4, StringValue("BIG.LST"), OpenMode::Append, 128);
      printText(channels, 4, StringValue("0123456789abcdef"));
      endPrintLine(channels, 4);
    });
    _exit(error == 61 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get("BIG.LST"), "0123456789");
}

}  // namespace
}  // namespace skeldarn
