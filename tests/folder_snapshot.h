#pragma once
// A folder as a map from each entry's name (with `/` between directories) to
// what it holds: a file's bytes, or a marker for a directory, a named pipe or
// a link. Tests lay a folder out from such a map and compare the whole folder
// after a run with the one expected, so a file written where it should not
// be shows up as well as one written wrongly.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "shown_bytes.h"

namespace skeldarn::testing {

using Files = std::map<std::string, std::string>;

inline const std::string kDirectory = "<directory>";
inline const std::string kNamedPipe = "<named pipe>";
inline const std::string kLinkMarker = "<link to> ";
inline std::string linkTo(const std::string& target) { return kLinkMarker + target; }

// `files` with `changes` laid over it and the names in `removed` taken away.
inline Files overlaid(Files files, const Files& changes, const std::vector<std::string>& removed = {}) {
  for (const auto& name : removed) files.erase(name);
  for (const auto& [name, bytes] : changes) files[name] = bytes;
  return files;
}

// Every entry of the folder, directories and the inside of directories too.
inline Files snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  Files all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).generic_string();
    fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      all[name] = linkTo(fs::read_symlink(entry.path()).generic_string());
    } else if (fs::is_directory(status)) {
      all[name] = kDirectory;
    } else if (fs::is_fifo(status)) {
      all[name] = kNamedPipe;  // never opened: that would wait for a writer
    } else if (fs::is_regular_file(status)) {
      all[name] = readFile(entry.path());
    } else {
      all[name] = "<other>";
    }
  }
  return all;
}

// Makes the entries in `dir`: files, directories and links (and the
// directories on their way). Named pipes are left to the caller: making one
// takes the system's own call.
inline void layOut(const std::filesystem::path& dir, const Files& files) {
  namespace fs = std::filesystem;
  for (const auto& [name, bytes] : files) {
    fs::path path = dir / name;
    if (bytes == kNamedPipe) continue;
    if (bytes == kDirectory) {
      fs::create_directories(path);
    } else if (bytes.starts_with(kLinkMarker)) {
      fs::create_directories(path.parent_path());
      fs::create_symlink(bytes.substr(kLinkMarker.size()), path);
    } else {
      writeFile(path, bytes);
    }
  }
}

// The folder a map of files makes: each directory on the way an entry too.
inline Files withDirectories(Files files) {
  std::vector<std::string> directories;
  for (const auto& [name, bytes] : files) {
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      directories.push_back(name.substr(0, slash));
    }
  }
  for (const auto& name : directories) files.emplace(name, kDirectory);
  return files;
}

// Compares a folder snapshot with the one expected, naming every entry that
// is missing, extra or different.
inline ::testing::AssertionResult sameFolder(const Files& got, const Files& expected) {
  std::string differences;
  auto brief = [](const std::string& bytes) {
    return bytes.size() > 200 ? shown(bytes.substr(0, 200)) + "... (" + std::to_string(bytes.size()) + " bytes)"
                              : shown(bytes);
  };
  for (const auto& [name, bytes] : expected) {
    auto it = got.find(name);
    if (it == got.end()) {
      differences += "\n  missing " + name;
    } else if (it->second != bytes) {
      differences += "\n  " + name + " holds " + brief(it->second) + "\n  " + std::string(name.size(), ' ') +
                     " not " + brief(bytes);
    }
  }
  for (const auto& [name, bytes] : got) {
    if (!expected.count(name)) differences += "\n  extra " + name + ": " + brief(bytes);
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the folder differs:" << differences;
}

}  // namespace skeldarn::testing
