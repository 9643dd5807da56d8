#pragma once
// A folder of its own under /tmp for tests of the built program, open to
// the runs made as user nobody, and removed with this.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "folder_snapshot.h"

namespace skeldarn::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/skeldarn-run-XXXXXX";
    path_ = mkdtemp(pattern);
    chmod(path_.c_str(), 0777);
  }
  ~ScratchFolder() {
    openToAll();  // a test may have left a directory that cannot be entered
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Empties the folder and lays `files` out in it.
  void reset(const Files& files = {}) {
    openToAll();
    std::filesystem::remove_all(path_);
    std::filesystem::create_directory(path_);
    chmod(path_.c_str(), 0777);
    put(files);
  }
  // Adds the entries (named pipes too); every file and directory may then be
  // written by anyone.
  void put(const Files& files) {
    layOut(path_, files);
    for (const auto& [name, bytes] : files) {
      if (bytes == kNamedPipe) {
        std::filesystem::create_directories((path_ / name).parent_path());
        mkfifo((path_ / name).c_str(), 0666);
      }
    }
    openToAll();
  }
  Files snapshot() const { return skeldarn::testing::snapshot(path_); }
  std::string get(const std::string& name) const { return readFile(path_ / name); }
  bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  void openToAll() {
    chmod(path_.c_str(), 0777);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
      if (it->is_symlink()) continue;
      chmod(it->path().c_str(), it->is_directory() ? 0777 : 0666);
    }
  }

  std::filesystem::path path_;
};

}  // namespace skeldarn::testing
