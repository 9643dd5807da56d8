#pragma once
// A host path walked one component at a time from a descriptor of the
// folder it starts in, never following a link by name: a link is read on a
// descriptor of its own and followed only when its owner may steer the run
// there, so another user who can write a folder on the way cannot send the
// run's opens elsewhere, and nothing can be swapped between the look at an
// entry and its open. Included by the POSIX layer's own files alone.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_interface.h"

namespace skeldarn {

// A descriptor this code owns, closed with it. The working folder is never
// opened: it is the system's AT_FDCWD, which is not closed.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  static Descriptor workingFolder();
  int get() const { return fd_; }
  bool isWorkingFolder() const;
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where a walk ends: the folder the final entry stands in, or would be
// created in, and its name there, which is not a link (it was one that
// has been followed, or it was never looked at).
struct WalkEnd {
  Descriptor folder;
  std::string leaf;  // "." or ".." when the path names a folder itself
  bool linkFollowed = false;
  // Reached through another user's link, whose check was on what stood
  // there then: whatever the open meets must be that user's too.
  std::optional<std::uint32_t> linkOwner;
  std::uint32_t linkFolderOwner = 0;
  // The leaf is a link of the kernel's own, which the open follows.
  bool kernelLink = false;
};

// A walk's end, looked at.
struct LocatedEntry {
  WalkEnd end;
  bool exists = false;
  struct stat info {};  // of the entry, when it exists
  Descriptor entry;     // an O_PATH descriptor of it, when it exists
};

// Why the rule refused a name, and the owners concerned.
struct PathRefusal {
  UnsafePath unsafe = UnsafePath::None;
  std::uint32_t owner = 0;
  std::uint32_t folderOwner = 0;
  std::string leadsTo;  // where a refused link leads, for reports
};

class PathWalk {
 public:
  // `runUser`: the effective user, whose own links are always followed.
  // A walk that reports also notes the first folder on the way others
  // than its owner may write.
  explicit PathWalk(uid_t runUser, bool reporting = false) : runUser_(runUser), reporting_(reporting) {}

  // Walks every component but the last, from the working folder (or the
  // root, for an absolute path). 0, or the errno of what stopped it
  // (EACCES when the rule refused a link: refusal() says why).
  int toFolder(std::string_view path, WalkEnd& end);
  // The walk's last name, which an open without following found to be a
  // link: follows it when the rule allows, to a name that is no link.
  // `exists` tells whether that is there.
  int followLeaf(WalkEnd& end, bool& exists);
  // The whole path, its last name looked at and followed as any other.
  int locate(std::string_view path, LocatedEntry& found);

  // The rules on an entry reached (opened, or looked at): EACCES when one
  // refuses it, else 0 (or the errno of a look at its folder that failed).
  // Several hard links in a folder others may write refuse any access;
  // another user's file in a sticky folder others may write refuses a
  // writer.
  // What the open met, when another user's link led there, is refused
  // unless it is that user's, as the look at it was.
  int refuseSteered(const WalkEnd& end, const struct stat& file);
  int refuseHardLinks(const WalkEnd& end, const struct stat& file);
  int refuseWriter(const WalkEnd& end, const struct stat& file);

  const PathRefusal& refusal() const { return refusal_; }
  const std::string& folderWritableByOthers() const { return writableFolder_; }
  // A link stood on the way, anywhere.
  bool followedLink() const { return followedLink_; }

 private:
  int walkFrom(Descriptor start, std::string_view path, WalkEnd& end);
  // `linkOwner`: the owner of the link the name was, when it was one.
  int enter(Descriptor& folder, const std::string& name, std::optional<uid_t>& linkOwner);
  int settle(LocatedEntry& found, bool last);
  int followLink(const Descriptor& linkFolder, const std::string& name, const Descriptor& link, const struct stat& linkInfo, bool last,
                 LocatedEntry& found);
  // Several names of one file (or link) in a folder others than its owner
  // may write.
  int refuseNames(const Descriptor& in, const struct stat& file);
  int refuse(UnsafePath why, std::uint32_t owner, std::uint32_t folderOwner);
  void noteFolder(const Descriptor& folder);

  uid_t runUser_;
  bool reporting_;
  int links_ = 0;
  bool followedLink_ = false;
  PathRefusal refusal_;
  std::string writableFolder_;
};

// The info of a folder reached by a walk.
int folderInfo(const Descriptor& folder, struct stat& info);
// Where a descriptor leads, as a path, for reports; empty when unknown.
std::string pathOf(const Descriptor& fd);
// Where a walk ended, as a path, for reports; empty when unknown.
std::string placeOf(const WalkEnd& end);
// The flags of an open of a walk's end: O_NOFOLLOW but at a kernel's link.
int leafOpenFlags(const WalkEnd& end, int flags);
// On a file system of that kind (a statfs magic number).
bool onFileSystem(int fd, unsigned long kind);
// On a pseudo file system (procfs, sysfs, ...), where a write is a request
// to the kernel rather than data.
bool onPseudoFileSystem(int fd);

}  // namespace skeldarn
