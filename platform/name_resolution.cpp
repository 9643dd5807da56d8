#include "platform/name_resolution.h"

#include <algorithm>
#include <vector>

#include "platform/name_rules.h"
#include "platform/os_interface.h"

namespace skeldarn {

std::string hostPath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string directoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint16_t otherSpellingsOf(const std::string& path, FileTree& tree) {
  const std::string leaf = leafOf(path);
  if (leaf.empty() || leaf == "." || leaf == "..") return 0;
  std::uint16_t count = 0;
  tree.list(directoryOf(path), [&](std::string_view found) {
    if (found != leaf && equalIgnoringCase(found, leaf) && count < UINT16_MAX) ++count;
  });
  return count;
}

namespace {

std::string joinPath(const std::string& directory, std::string_view component) {
  if (directory.empty()) return std::string(component);
  if (directory == "/") return "/" + std::string(component);
  return directory + "/" + std::string(component);
}

ResolvedName refused(std::uint16_t code) {
  ResolvedName result;
  result.errorCode = code;
  return result;
}

// One component found (or not) in its directory.
struct Step {
  std::string path;
  EntryInfo info;
};

class Resolver {
 public:
  Resolver(std::string_view name, FileTree& tree)
      : tree_(tree),
        parts_(nameComponents(name)),
        root_(startsAtRoot(name) ? "/" : ""),
        directoryOnly_(!name.empty() && isNameSeparator(name.back())) {}

  ResolvedName resolve() {
    if (parts_.empty()) {
      ResolvedName here;
      here.exists = true;
      here.path = root_.empty() ? "." : root_;
      return here;
    }
    for (bool capitals : {false, true}) {
      std::string path = spelledWhole(capitals);
      EntryInfo info = lookUp(path);
      if (info.kind != EntryKind::Missing && info.kind != EntryKind::Unreachable) return settle(path, info);
    }
    return walk();
  }

 private:
  // The whole name as written or in capitals: found either way, it needs no
  // directory listing.
  std::string spelledWhole(bool capitals) const {
    std::string path = root_;
    for (const auto& part : parts_) path = joinPath(path, capitals ? upperAscii(part) : part);
    return path;
  }

  // Component by component, each one a directory but the last.
  ResolvedName walk() {
    std::string directory = root_;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const bool last = i + 1 == parts_.size();
      Step step = findComponent(directory, parts_[i], last);
      if (step.info.kind == EntryKind::Unreachable) return refused(step.info.errorCode);
      if (last) return step.info.kind == EntryKind::Missing ? missing(step.path) : settle(step.path, step.info);
      if (step.info.kind != EntryKind::Directory) return refused(dos::kPathNotFound);
      directory = step.path;
    }
    return refused(dos::kPathNotFound);  // not reached: the last step returns
  }

  // As written, in capitals, or else the entry equal to it without regard
  // to case. `.` and `..` are the directory's own.
  Step findComponent(const std::string& directory, const std::string& part, bool last) {
    if (part == "." || part == "..") {
      std::string path = joinPath(directory, part);
      return {path, lookUp(path)};
    }
    for (const std::string& spelling : {part, upperAscii(part)}) {
      std::string path = joinPath(directory, spelling);
      EntryInfo info = lookUp(path);
      if (info.kind != EntryKind::Missing) return {path, info};
    }
    std::string capitals = joinPath(directory, upperAscii(part));
    std::uint16_t error = 0;
    std::string entry = findIgnoringCase(directory, part, error);
    if (error) {
      // A directory that may be entered but not listed holds no other
      // spelling that can be found: the name is new there.
      if (last && error == dos::kAccessDenied) return {capitals, {}};
      return {capitals, {EntryKind::Unreachable, error == dos::kFileNotFound ? dos::kPathNotFound : error}};
    }
    if (entry.empty()) return {capitals, {}};
    std::string path = joinPath(directory, entry);
    return {path, lookUp(path)};
  }

  std::string findIgnoringCase(const std::string& directory, const std::string& part, std::uint16_t& error) {
    std::string best;
    error = tree_.list(directory.empty() ? "." : directory, [&](std::string_view name) {
      if (equalIgnoringCase(name, part) && (best.empty() || name < std::string_view(best))) best.assign(name);
    });
    return best;
  }

  // A spelling that is there is the name's: what it leads to decides.
  ResolvedName settle(const std::string& path, const EntryInfo& info) {
    switch (info.kind) {
      case EntryKind::DanglingLink: return missing(path);
      case EntryKind::BrokenLink:
      case EntryKind::Unreachable: return refused(info.errorCode);
      case EntryKind::File:
        if (directoryOnly_) return refused(dos::kPathNotFound);
        break;
      case EntryKind::Missing:
      case EntryKind::Directory: break;
    }
    ResolvedName found;
    found.exists = true;
    found.path = path;
    return found;
  }

  // Nothing there: a file to create, under this path.
  ResolvedName missing(const std::string& path) {
    if (directoryOnly_) return refused(dos::kPathNotFound);
    ResolvedName result;
    result.path = path;
    return result;
  }

  // Each path is asked about once: the whole name in capitals is often the
  // last component's capitals too.
  EntryInfo lookUp(const std::string& path) {
    if (std::find(absent_.begin(), absent_.end(), path) != absent_.end()) return {};
    EntryInfo info = tree_.lookUp(path);
    if (info.kind == EntryKind::Missing) absent_.push_back(path);
    return info;
  }

  FileTree& tree_;
  const std::vector<std::string> parts_;
  const std::string root_;
  const bool directoryOnly_;
  std::vector<std::string> absent_;
};

}  // namespace

ResolvedName resolveName(std::string_view name, FileTree& tree) {
  if (hasDrivePrefix(name)) return refused(dos::kInvalidDrive);
  return Resolver(name, tree).resolve();
}

}  // namespace skeldarn
