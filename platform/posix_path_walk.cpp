#include "platform/posix_path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace skeldarn {

namespace {

// As the kernel counts the links met on one name.
constexpr int kMostLinks = 40;
// Not in every <linux/magic.h>.
constexpr unsigned long kConfigFsMagic = 0x62656570;

int openPath(int folder, const char* name, int extra) {
  for (;;) {
    int fd = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | extra);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

Descriptor copyOf(const Descriptor& folder) {
  if (folder.isWorkingFolder()) return Descriptor::workingFolder();
  return Descriptor(fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace

Descriptor Descriptor::workingFolder() { return Descriptor(AT_FDCWD); }

bool Descriptor::isWorkingFolder() const { return fd_ == AT_FDCWD; }

void Descriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int folderInfo(const Descriptor& folder, struct stat& info) {
  int done = folder.isWorkingFolder() ? stat(".", &info) : fstat(folder.get(), &info);
  return done == 0 ? 0 : errno;
}

std::string pathOf(const Descriptor& fd) {
  char path[PATH_MAX];
  if (fd.isWorkingFolder()) return getcwd(path, sizeof path) ? std::string(path) : std::string();
  std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

bool onFileSystem(int fd, unsigned long kind) {
  struct statfs info;
  return fstatfs(fd, &info) == 0 && static_cast<unsigned long>(info.f_type) == kind;
}

int leafOpenFlags(const WalkEnd& end, int flags) { return end.kernelLink ? flags & ~O_NOFOLLOW : flags; }

bool onPseudoFileSystem(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case kConfigFsMagic:
    case BPF_FS_MAGIC: return true;
    default: return false;
  }
}

int PathWalk::toFolder(std::string_view path, WalkEnd& end) { return walkFrom(Descriptor::workingFolder(), path, end); }

int PathWalk::walkFrom(Descriptor start, std::string_view path, WalkEnd& end) {
  // The kernel refuses a name this long before looking at any of it.
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  Descriptor folder = std::move(start);
  if (!path.empty() && path.front() == '/') {
    folder = Descriptor(openPath(AT_FDCWD, "/", O_DIRECTORY));
    if (folder.get() < 0) return errno;
  }
  noteFolder(folder);
  // Components, without the empty ones and `.`; a name that ends in a
  // separator or `.` names the folder itself.
  std::vector<std::string> parts;
  bool namesFolder = true;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    namesFolder = part.empty() || part == ".";
    if (!namesFolder) parts.emplace_back(part);
    at = slash + 1;
  }
  if (namesFolder) parts.emplace_back(".");
  // Past another user's link, a `..` climbs out of what that user owns:
  // it must lead to a folder of his too, as the link itself must.
  std::optional<uid_t> steerer;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<uid_t> linkOwner;
    if (int error = enter(folder, parts[i], linkOwner)) return error;
    if (linkOwner && *linkOwner != 0 && *linkOwner != runUser_) steerer = linkOwner;
    if (steerer && parts[i] == "..") {
      struct stat reached;
      if (int error = folderInfo(folder, reached)) return error;
      if (reached.st_uid != *steerer) return refuse(UnsafePath::LinkOwner, *steerer, reached.st_uid);
    }
  }
  end.folder = std::move(folder);
  end.leaf = std::move(parts.back());
  end.linkFollowed = false;
  end.linkOwner.reset();
  end.kernelLink = false;
  return 0;
}

int PathWalk::enter(Descriptor& folder, const std::string& name, std::optional<uid_t>& linkOwner) {
  // A folder opens at once; a file, or a link, is refused as no folder.
  int fd = openPath(folder.get(), name.c_str(), O_DIRECTORY);
  if (fd >= 0) {
    folder.reset(fd);
    noteFolder(folder);
    return 0;
  }
  if (errno != ENOTDIR) return errno;
  Descriptor link(openPath(folder.get(), name.c_str(), 0));
  if (link.get() < 0) return errno;
  struct stat info;
  if (fstat(link.get(), &info) != 0) return errno;
  if (!S_ISLNK(info.st_mode)) return ENOTDIR;
  LocatedEntry found;
  if (int error = followLink(folder, name, link, info, false, found)) return error;
  linkOwner = info.st_uid;
  folder = std::move(found.entry);
  noteFolder(folder);
  return 0;
}

int PathWalk::settle(LocatedEntry& found, bool last) {
  Descriptor entry(openPath(found.end.folder.get(), found.end.leaf.c_str(), 0));
  if (entry.get() < 0) {
    if (errno != ENOENT) return errno;
    found.exists = false;
    return 0;
  }
  struct stat info;
  if (fstat(entry.get(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    LocatedEntry next;
    if (int error = followLink(found.end.folder, found.end.leaf, entry, info, last, next)) return error;
    found = std::move(next);
    found.end.linkFollowed = true;
    return 0;
  }
  found.exists = true;
  found.info = info;
  found.entry = std::move(entry);
  return 0;
}

int PathWalk::followLink(const Descriptor& linkFolder, const std::string& name, const Descriptor& link,
                         const struct stat& linkInfo, bool last, LocatedEntry& found) {
  if (++links_ > kMostLinks) return ELOOP;
  followedLink_ = true;
  // Root's link given a second name where others may write is theirs to
  // aim, not root's: refused as a file's hard links are.
  if (int refused = refuseNames(linkFolder, linkInfo)) return refused;
  if (onFileSystem(link.get(), PROC_SUPER_MAGIC)) {
    // The kernel's own links (a process's open files, which /dev/stdin
    // and /dev/fd name) lead where no path a walk could take does: to a
    // pipe, or a file since removed. Only the kernel makes them: it
    // follows them, and their owners are held to the rule all the same.
    Descriptor entry(openat(linkFolder.get(), name.c_str(), O_PATH | O_CLOEXEC | (last ? 0 : O_DIRECTORY)));
    if (entry.get() < 0) return errno;
    if (fstat(entry.get(), &found.info) != 0) return errno;
    found.end.folder = copyOf(linkFolder);
    if (!found.end.folder.isWorkingFolder() && found.end.folder.get() < 0) return errno;
    found.end.leaf = name;
    found.end.kernelLink = true;
    found.exists = true;
    found.entry = std::move(entry);
  } else {
    char text[PATH_MAX];
    ssize_t length = readlinkat(link.get(), "", text, sizeof text);
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= sizeof text) return ENAMETOOLONG;
    if (length == 0) return ENOENT;
    Descriptor start = copyOf(linkFolder);
    if (!start.isWorkingFolder() && start.get() < 0) return errno;
    if (int error = walkFrom(std::move(start), std::string_view(text, static_cast<std::size_t>(length)), found.end)) {
      return error;
    }
    if (int error = settle(found, last)) return error;
  }
  if (!found.exists && !last) return ENOENT;
  // Root's links and the run's own lead where they lead; another user's
  // only to what is that user's own: for a link that leads nowhere yet, the
  // folder its file would be made in.
  const uid_t owner = linkInfo.st_uid;
  if (owner != 0 && owner != runUser_) {
    struct stat reached;
    if (found.exists) {
      reached = found.info;
    } else if (int error = folderInfo(found.end.folder, reached)) {
      return error;
    }
    struct stat folder;
    std::uint32_t folderOwner = folderInfo(linkFolder, folder) == 0 ? folder.st_uid : 0;
    if (reached.st_uid != owner) {
      int refused = refuse(UnsafePath::LinkOwner, owner, folderOwner);
      if (reporting_) refusal_.leadsTo = placeOf(found.end);
      return refused;
    }
    if (last) {
      found.end.linkOwner = owner;
      found.end.linkFolderOwner = folderOwner;
    }
  }
  if (!last && !S_ISDIR(found.info.st_mode)) return ENOTDIR;
  return 0;
}

int PathWalk::followLeaf(WalkEnd& end, bool& exists) {
  LocatedEntry found;
  found.end = std::move(end);
  found.end.linkFollowed = false;
  int error = settle(found, true);
  // No link there any more: a look that counts as one, so a name swapped
  // back and forth cannot hold the open.
  if (!error && !found.end.linkFollowed && ++links_ > kMostLinks) error = ELOOP;
  end = std::move(found.end);
  end.linkFollowed = true;
  exists = found.exists;
  return error;
}

int PathWalk::locate(std::string_view path, LocatedEntry& found) {
  if (int error = toFolder(path, found.end)) return error;
  return settle(found, true);
}

int PathWalk::refuseSteered(const WalkEnd& end, const struct stat& file) {
  if (!end.linkOwner || file.st_uid == *end.linkOwner) return 0;
  return refuse(UnsafePath::LinkOwner, *end.linkOwner, end.linkFolderOwner);
}

int PathWalk::refuseHardLinks(const WalkEnd& end, const struct stat& file) {
  if (!S_ISREG(file.st_mode)) return 0;
  return refuseNames(end.folder, file);
}

int PathWalk::refuseNames(const Descriptor& in, const struct stat& file) {
  if (file.st_nlink <= 1) return 0;
  struct stat folder;
  if (int error = folderInfo(in, folder)) return error;
  const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersWrite || (folder.st_uid != file.st_uid && folder.st_uid != 0)) {
    return refuse(UnsafePath::HardLinks, file.st_uid, folder.st_uid);
  }
  return 0;
}

int PathWalk::refuseWriter(const WalkEnd& end, const struct stat& file) {
  // The kernel's own rule for files created with O_CREAT in such a folder,
  // which a first open without it does not meet.
  if (!(S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) || file.st_uid == runUser_) return 0;
  struct stat folder;
  if (int error = folderInfo(end.folder, folder)) return error;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
  if (shared && file.st_uid != folder.st_uid) return refuse(UnsafePath::StickyFolder, file.st_uid, folder.st_uid);
  return 0;
}

std::string placeOf(const WalkEnd& end) {
  std::string folder = pathOf(end.folder);
  if (folder.empty()) return {};
  if (end.leaf == ".") return folder;
  return (folder == "/" ? "" : folder) + "/" + end.leaf;
}

int PathWalk::refuse(UnsafePath why, std::uint32_t owner, std::uint32_t folderOwner) {
  refusal_ = PathRefusal{why, owner, folderOwner, {}};
  return EACCES;
}

void PathWalk::noteFolder(const Descriptor& folder) {
  if (!reporting_ || !writableFolder_.empty()) return;
  struct stat info;
  if (folderInfo(folder, info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH))) writableFolder_ = pathOf(folder);
}

}  // namespace skeldarn
