#pragma once
// A fresh folder of its own for each Windows test, removed afterwards, and
// the bytes of its files.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

inline std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void writeBytes(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The name as the program would be given it: UTF-8 bytes.
inline std::string utf8(const fs::path& path) {
  std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace skeldarn::testing
