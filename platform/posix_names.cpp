/*
 * Puts the real file system behind the name rules: they ask a HostTree what stands at a path or in
 * a directory, and each search gets a fresh one, which keeps no state.
 */
#include "platform/posix_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix_error_table.h"

namespace skeldarn {

namespace {

EntryKind kindOf(const struct stat& info) { return S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::File; }

class HostTree : public FileTree {
 public:
  EntryInfo lookUp(const std::string& path) override {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return {};
      return {EntryKind::Unreachable, dosCodeForErrno(errno)};
    }
    if (!S_ISLNK(info.st_mode)) return {kindOf(info), 0};
    if (stat(path.c_str(), &info) == 0) return {kindOf(info), 0};
    // A link whose target is missing differs from one that cannot be followed: a link to itself
    // gives ELOOP, so BrokenLink with kPathNotFound.
    if (errno == ENOENT) return {EntryKind::DanglingLink, 0};
    return {EntryKind::BrokenLink, dosCodeForErrno(errno)};
  }

  // The names include "." and "..", and each view lasts only for its call, so entry must copy what
  // it keeps.
  std::uint16_t list(const std::string& directory, const std::function<void(std::string_view)>& entry) override {
    DIR* stream = opendir(directory.c_str());
    if (!stream) return dosCodeForErrno(errno);
    while (dirent* found = readdir(stream)) entry(found->d_name);
    closedir(stream);
    return 0;
  }
};

}  // namespace

ResolvedName resolveHostName(std::string_view name) {
  HostTree tree;
  return resolveName(name, tree);
}

std::uint16_t otherHostSpellingsOf(const std::string& path) {
  HostTree tree;
  return otherSpellingsOf(path, tree);
}

}  // namespace skeldarn
