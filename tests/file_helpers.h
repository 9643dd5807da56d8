#pragma once
// Whole files in and out, for tests that look at a real disk.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace skeldarn::testing {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Creates the directories on the way.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace skeldarn::testing
