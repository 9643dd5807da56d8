#pragma once
// A fresh folder of its own for each Windows test, removed afterwards.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "file_helpers.h"

namespace skeldarn::testing {

namespace fs = std::filesystem;

inline fs::path freshFolder() {
  static int count = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("skeldarn-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The name as the program would be given it: UTF-8 bytes.
inline std::string utf8(const fs::path& path) {
  std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

// The fixture: each test in a folder of its own.
class Win32FolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = freshFolder(); }
  // Empties the folder for the next case of a table.
  void emptyFolder() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

}  // namespace skeldarn::testing
