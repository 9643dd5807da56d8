#pragma once
// What a file system is, as the file's descriptor tells it: its kind's
// name, whether other machines reach files through it, and the mount
// options that keep its record locks on this machine. Included by the
// POSIX layer's own files alone.

#include <cstdint>
#include <string>

namespace skeldarn {

// Whether other machines reach the file through its file system (NFS, SMB,
// or a FUSE one, which may be either), so that a lock it does not keep
// leaves their runs free to write over this one's records.
bool sharedWithOtherMachines(int fd);

struct FileSystemFacts {
  std::string name;  // "ext4", "nfs4", "cifs", "fuse.bindfs", ...; empty when unknown
  std::uint64_t mount = 0;  // the same for every file on one mount
  bool shared = false;      // as sharedWithOtherMachines
  // "nolock", "local_lock=all", "nobrl", ...: record locks kept on this
  // machine alone; empty when none.
  std::string localLocks;
};

FileSystemFacts fileSystemOf(int fd);

}  // namespace skeldarn
