#pragma once
// How a DOS-style name is found on a file system that keeps case: the one
// policy of every layer that resolves names itself (the POSIX layer and the
// fake), written once over the two questions it asks of the file system.
//
// A name is tried as written, then in capitals; failing both it is walked
// one directory at a time, each component as written, in capitals, or else
// the entry equal to it without regard to case (the first in byte order).
// A spelling that exists is taken and never resolved further. `.` and `..`
// walk the real directory they follow, as the kernel does. A name that ends
// in a separator names a directory. A missing last component is given in
// capitals, the name a created file gets; a link that leads nowhere is
// given as it stands, so the file it names is created through it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace skeldarn {

// What one host path names, without following a link at its end first and
// then following it (lstat, then stat).
enum class EntryKind : std::uint8_t {
  Missing,       // no entry of that name
  Unreachable,   // the path cannot be looked at: a file or a missing
                 // directory on the way, a name too long, no search right
  Directory,
  File,          // anything that is not a directory: files, devices, pipes
  DanglingLink,  // a link whose target does not exist
  BrokenLink,    // a link whose target cannot be reached (a loop, a file on the way)
};

struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  std::uint16_t errorCode = 0;  // why, for Unreachable and BrokenLink
};

// The file system as the policy sees it. Paths are host paths: components
// joined by '/', relative to the working directory unless they start at "/".
class FileTree {
 public:
  virtual ~FileTree() = default;
  virtual EntryInfo lookUp(const std::string& path) = 0;
  // Calls `entry` with every name in the directory; 0, or the DOS code of
  // the refusal (access denied for one that may be entered but not listed).
  virtual std::uint16_t list(const std::string& directory, const std::function<void(std::string_view)>& entry) = 0;
};

// Where a name leads.
struct ResolvedName {
  std::uint16_t errorCode = 0;  // 0, or the DOS code of why it cannot be reached
  bool exists = false;          // something is there (a file, directory or device)
  std::string path;             // the host path to open or create
};

ResolvedName resolveName(std::string_view name, FileTree& tree);

// What a run has resolved, by name: opened first the next time, so a name
// found by listing a directory is listed for once per run, and resolved
// again only when what it led to is gone.
class ResolvedNames {
 public:
  const std::string* find(std::string_view name) const {
    auto known = paths_.find(name);
    return known == paths_.end() ? nullptr : &known->second;
  }
  void keep(std::string_view name, const std::string& path) { paths_[std::string(name)] = path; }
  void forget(std::string_view name) {
    auto known = paths_.find(name);
    if (known != paths_.end()) paths_.erase(known);
  }

 private:
  std::map<std::string, std::string, std::less<>> paths_;
};

// The host path of a name that needs no resolving: separators as '/'.
std::string hostPath(std::string_view name);

// The directory a host path stands in ("." for a bare name), and its last
// component.
std::string directoryOf(const std::string& path);
std::string leafOf(const std::string& path);

// How many entries beside the one at `path` have names that differ from its
// name only in case: spellings a run does not take.
std::uint16_t otherSpellingsOf(const std::string& path, FileTree& tree);

}  // namespace skeldarn
