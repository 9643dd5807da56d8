#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace skeldarn {

namespace {

struct Kind {
  std::uint32_t type;
  const char* name;
  bool shared;
};

// The names by the statfs type, for a mount the mount table does not show.
constexpr Kind kKinds[] = {
    {0xEF53u, "ext2/ext3/ext4", false}, {0x58465342u, "xfs", false},     {0x9123683Eu, "btrfs", false},
    {0x01021994u, "tmpfs", false},      {0x858458F6u, "ramfs", false},   {0x794C7630u, "overlay", false},
    {0x2FC12FC1u, "zfs", false},        {0xF2F52010u, "f2fs", false},    {0x4D44u, "vfat", false},
    {0x2011BAB0u, "exfat", false},      {0x5346544Eu, "ntfs", false},    {0x73717368u, "squashfs", false},
    {0x9660u, "iso9660", false},        {0x9FA0u, "proc", false},        {0x62656572u, "sysfs", false},
    {0x01021997u, "9p", false},         {0x00C36400u, "ceph", false},    {0x6969u, "nfs", true},
    {0x517Bu, "smb", true},             {0xFF534D42u, "cifs", true},     {0xFE534D42u, "smb2", true},
    {0x65735546u, "fuse", true},
};

const Kind* kindOf(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return nullptr;
  for (const Kind& kind : kKinds) {
    if (kind.type == static_cast<std::uint32_t>(info.f_type)) return &kind;
  }
  return nullptr;
}

// The descriptor's mount id, as the kernel's fdinfo gives it; 0 when not.
std::uint64_t mountIdOf(int fd) {
  const std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
  std::FILE* info = std::fopen(path.c_str(), "re");
  if (!info) return 0;
  std::uint64_t id = 0;
  char line[256];
  while (std::fgets(line, sizeof line, info)) {
    if (std::strncmp(line, "mnt_id:", 7) == 0) id = std::strtoull(line + 7, nullptr, 10);
  }
  std::fclose(info);
  return id;
}

std::string_view field(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::size_t end = line.find(' ');
  std::string_view word = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

bool hasOption(std::string_view options, std::string_view wanted) {
  while (!options.empty()) {
    std::size_t comma = options.find(',');
    if (options.substr(0, comma) == wanted) return true;
    options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
  }
  return false;
}

// The options that keep record locks from the server: NFS's nolock and
// local_lock=posix or all (flock locks alone do not concern a run), CIFS's
// nobrl.
std::string localLockOption(std::string_view type, std::string_view options) {
  if (type.starts_with("nfs")) {
    for (const char* option : {"nolock", "local_lock=all", "local_lock=posix"}) {
      if (hasOption(options, option)) return option;
    }
  } else if (type == "cifs" || type.starts_with("smb")) {
    if (hasOption(options, "nobrl")) return "nobrl";
  }
  return {};
}

// The file's line of the mount table: by mount id where the kernel gives
// it, else by the device numbers.
bool fromMountTable(std::uint64_t mount, dev_t device, FileSystemFacts& facts) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (!table) return false;
  const std::string numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  bool found = false;
  std::string text;
  char piece[1024];
  while (!found && std::fgets(piece, sizeof piece, table)) {
    text += piece;
    if (text.back() != '\n' && !std::feof(table)) continue;
    std::string_view line(text);
    if (line.ends_with('\n')) line.remove_suffix(1);
    const std::string_view id = field(line);
    field(line);  // the parent's id
    const std::string_view devices = field(line);
    const bool match = mount ? std::strtoull(std::string(id).c_str(), nullptr, 10) == mount : devices == numbers;
    if (match) {
      field(line);  // the root within the file system
      field(line);  // the mount point
      const std::string_view mountOptions = field(line);
      std::string_view word;
      while (!(word = field(line)).empty() && word != "-") {
      }
      const std::string_view type = field(line);
      field(line);  // the source
      const std::string_view superOptions = field(line);
      facts.name = std::string(type);
      facts.localLocks = localLockOption(type, std::string(mountOptions) + "," + std::string(superOptions));
      found = !type.empty();
    }
    text.clear();
  }
  std::fclose(table);
  return found;
}

}  // namespace

bool sharedWithOtherMachines(int fd) {
  const Kind* kind = kindOf(fd);
  return kind && kind->shared;
}

FileSystemFacts fileSystemOf(int fd) {
  FileSystemFacts facts;
  const Kind* kind = kindOf(fd);
  facts.shared = kind && kind->shared;
  struct stat info;
  const bool known = fstat(fd, &info) == 0;
  const std::uint64_t id = mountIdOf(fd);
  // Without a mount id, the device stands for the mount, apart from any id.
  facts.mount = id ? id : known ? static_cast<std::uint64_t>(info.st_dev) | (std::uint64_t{1} << 63) : 0;
  if (!known || !fromMountTable(id, info.st_dev, facts)) {
    if (kind) facts.name = kind->name;
  }
  return facts;
}

}  // namespace skeldarn
