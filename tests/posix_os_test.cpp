#include "platform/posix_os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fileio/channel_table.h"
#include "fileio/field_reader.h"
#include "fileio/line_writer.h"
#include "file_helpers.h"
#include "test_support.h"

namespace skeldarn {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::sv;

TEST(PosixErrno, EveryRowOfTheMapping) {
  const std::pair<int, std::uint16_t> rows[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EACCES, 5}, {EPERM, 5},  {EISDIR, 5},
      {EROFS, 19},  {EMFILE, 4},  {ENFILE, 4},       {ENOMEM, 8}, {EBUSY, 32}, {ETXTBSY, 32}, {EXDEV, 17},
      {ENXIO, 20},  {ENODEV, 20}, {EBADF, 6},        {EIO, 31},  {EINVAL, 31}, {ENOSPC, 31}, {EOVERFLOW, 31},
  };
  for (const auto& [error, code] : rows) EXPECT_EQ(dosCodeForErrno(error), code) << strerror(error);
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

TEST_F(PosixFiles, UpperCasedNamesFindFilesOfAnyCase) {
  put("list.dat", "lower\r\n");
  put("Sub/Data.Txt", "nested\r\n");
  ASSERT_EQ(openError(1, "list.dat", OpenMode::Input), std::nullopt);
  EXPECT_EQ(testing::str(readLine(table, 1)), "lower");
  ASSERT_EQ(openError(2, "sub\\data.txt", OpenMode::Input), std::nullopt);
  EXPECT_EQ(testing::str(readLine(table, 2)), "nested");
  ASSERT_EQ(openError(3, (dir_ / "SUB" / "DATA.TXT").string(), OpenMode::Input), std::nullopt);
}

TEST_F(PosixFiles, AnExactMatchWinsThenTheFirstInByteOrder) {
  put("aB", "second");
  put("Ab", "first");
  EXPECT_EQ(resolveName("AB").path, "Ab");
  put("AB", "exact");
  EXPECT_EQ(resolveName("AB").path, "AB");
}

TEST_F(PosixFiles, CreatedFilesGetTheNameInCapitals) {
  fs::create_directory("out");
  ASSERT_EQ(openError(4, "out\\new.lst", OpenMode::Append), std::nullopt);
  printText(table, 4, sv("x"));
  endPrintLine(table, 4);
  table.closeChannel(4);
  EXPECT_EQ(get("out/NEW.LST"), "x\r\n");
  EXPECT_FALSE(fs::exists("out/new.lst"));
}

TEST_F(PosixFiles, UnreachableNamesRaiseTheirNumbers) {
  fs::create_directory("adir");
  put("afile", "");
  EXPECT_EQ(openError(1, "missing.dat", OpenMode::Input), 53);
  EXPECT_EQ(openError(1, "nodir\\x.dat", OpenMode::Input), 76);
  EXPECT_EQ(openError(1, "nodir\\x.dat", OpenMode::Append), 76);
  EXPECT_EQ(openError(1, "afile\\x.dat", OpenMode::Append), 76);
  EXPECT_EQ(openError(1, "C:\\X.DAT", OpenMode::Input), 68);
  EXPECT_EQ(openError(1, "adir", OpenMode::Input), 75);
  EXPECT_EQ(openError(1, "adir", OpenMode::Append), 75);
  EXPECT_EQ(openError(1, "adir", OpenMode::Output), 75);
  EXPECT_TRUE(table.empty());
}

TEST_F(PosixFiles, DevNullIsACharacterDevice) {
  EXPECT_EQ(openError(4, "/dev/null", OpenMode::Append), 54);
  ASSERT_EQ(openError(1, "/dev/null", OpenMode::Input), std::nullopt);
  EXPECT_EQ(table.isAtEnd(1), -1);
  ASSERT_EQ(openError(2, "/dev/null", OpenMode::Output), std::nullopt);
  printText(table, 2, sv("gone"));
  table.closeAllChannels();
}

TEST_F(PosixFiles, InputSeesTheFileAsItStoodWhenOpened) {
  put("LIST", "abc\r\n");
  ASSERT_EQ(openError(3, "LIST", OpenMode::Input), std::nullopt);
  ASSERT_EQ(openError(4, "LIST", OpenMode::Append), std::nullopt);
  EXPECT_EQ(testing::str(readLine(table, 3)), "abc");
  printText(table, 4, sv("abc"));
  endPrintLine(table, 4);
  EXPECT_EQ(table.isAtEnd(3), -1);
  EXPECT_EQ(get("LIST"), "abc\r\nabc\r\n");
}

TEST_F(PosixFiles, TwoWritingChannelsOfOneRunShareAFile) {
  ASSERT_EQ(openError(4, "SAME.TXT", OpenMode::Append), std::nullopt);
  printText(table, 4, sv("four"));
  endPrintLine(table, 4);
  ASSERT_EQ(openError(7, "same.txt", OpenMode::Append), std::nullopt) << "a run never waits for itself";
  printText(table, 7, sv("seven"));
  endPrintLine(table, 7);
  table.closeAllChannels();
  EXPECT_EQ(get("SAME.TXT"), "four\r\nseven\r\n");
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
