#!/usr/bin/python3
"""A file system that forgets, on a power cut, whatever was not synced.

    power_cut_fs.py DISK MOUNTPOINT [--seed FOLDER]

Everything a program does through MOUNTPOINT lives in this process's memory,
as in a page cache. What a sync puts down goes to DISK/disk.json, the "disk":
  - fsync or fdatasync of any descriptor on a file puts down its data (and
    its mode) as they are now;
  - fsync of a folder puts down its entries as they are now: a name created
    since its last sync is not there after a cut, a name renamed or removed
    since comes back.
A file or folder whose entry is on the disk but whose own contents were
never synced comes back empty.

The power cut is this process killed (SIGKILL, nothing gets written) and its
mount taken away; started again on the same DISK it serves what a reboot
would find: the tree the synced entries reach from the root, each with the
contents it had at its own last sync. With --seed the disk is first made to
hold FOLDER's tree, every file and folder synced.

Requests are served one at a time (single-threaded), so every change and
every sync is atomic; the disk file is replaced whole by a rename, so a kill
in the middle of a sync leaves the disk as before or after it.
"""

import base64
import errno
import json
import os
import stat
import sys
import time

import fusepy  # Debian's python3-fusepy

ROOT = 1


class Node:
    __slots__ = ("kind", "mode", "uid", "gid", "data", "entries", "target", "mtime", "ctime")

    def __init__(self, kind, mode, uid=0, gid=0):
        self.kind = kind  # "file", "dir" or "link"
        self.mode = mode & 0o7777
        self.uid, self.gid = uid, gid
        self.data = bytearray()
        self.entries = {}  # name -> inode number, for a folder
        self.target = ""  # for a link
        self.mtime = self.ctime = time.time_ns()


KIND_BITS = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "link": stat.S_IFLNK}


class PowerCutFs(fusepy.Operations):
    use_ns = True

    def __init__(self, disk_folder):
        self.disk_path = os.path.join(disk_folder, "disk.json")
        with open(self.disk_path) as disk:
            self.disk = {int(ino): record for ino, record in json.load(disk).items()}
        self.nodes = {}
        self.handles = {}  # file handle -> inode number
        self.next_handle = 1
        self.boot()

    # The disk and the reboot.

    def boot(self):
        """The tree the disk's synced entries reach from the root."""
        reached = {}
        waiting = [ROOT]
        while waiting:
            ino = waiting.pop()
            if ino in reached:
                continue
            record = self.disk[ino]
            node = Node(record["kind"], record["mode"], record.get("uid", 0), record.get("gid", 0))
            node.data = bytearray(base64.b64decode(record.get("data", "")))
            node.entries = {name: child for name, child in record.get("entries", {}).items()}
            node.target = record.get("target", "")
            reached[ino] = node
            waiting.extend(node.entries.values())
        self.nodes = reached
        self.disk = {ino: self.disk[ino] for ino in reached}
        self.next_ino = max(self.disk) + 1
        self.save()

    def record_of(self, node, with_contents):
        record = {"kind": node.kind, "mode": node.mode, "uid": node.uid, "gid": node.gid}
        if node.kind == "link":
            record["target"] = node.target  # a link's text is fixed when it is made
        elif with_contents and node.kind == "file":
            record["data"] = base64.b64encode(bytes(node.data)).decode()
        elif with_contents:
            record["entries"] = dict(node.entries)
        return record

    def sync(self, ino):
        node = self.nodes[ino]
        self.disk[ino] = self.record_of(node, True)
        if node.kind == "dir":
            # An entry synced before its own contents ever were: it comes
            # back empty.
            for child in node.entries.values():
                if child not in self.disk:
                    self.disk[child] = self.record_of(self.nodes[child], False)
        self.save()

    def save(self):
        part = self.disk_path + ".part"
        with open(part, "w") as disk:
            json.dump({str(ino): record for ino, record in self.disk.items()}, disk)
        os.replace(part, self.disk_path)

    # Names.

    def lookup(self, path):
        ino = ROOT
        for name in path.split("/"):
            if not name:
                continue
            node = self.nodes[ino]
            if node.kind != "dir":
                raise fusepy.FuseOSError(errno.ENOTDIR)
            if name not in node.entries:
                raise fusepy.FuseOSError(errno.ENOENT)
            ino = node.entries[name]
        return ino

    def target_of(self, path, fh):
        """The inode a request is about: its handle's, when it has one (the
        name may be gone), else its name's."""
        if fh is not None and fh in self.handles:
            return self.handles[fh]
        if path is None:
            raise fusepy.FuseOSError(errno.EBADF)
        return self.lookup(path)

    def parent_and_name(self, path):
        head, name = path.rsplit("/", 1)
        parent = self.lookup(head)
        if self.nodes[parent].kind != "dir":
            raise fusepy.FuseOSError(errno.ENOTDIR)
        return self.nodes[parent], name

    def make(self, path, kind, mode):
        parent, name = self.parent_and_name(path)
        if name in parent.entries:
            raise fusepy.FuseOSError(errno.EEXIST)
        uid, gid, _ = fusepy.fuse_get_context()
        ino = self.next_ino
        self.next_ino += 1
        self.nodes[ino] = Node(kind, mode, uid, gid)
        parent.entries[name] = ino
        parent.mtime = parent.ctime = time.time_ns()
        return ino

    def handle_for(self, ino):
        fh = self.next_handle
        self.next_handle += 1
        self.handles[fh] = ino
        return fh

    # Requests.

    def getattr(self, path, fh=None):
        ino = self.target_of(path, fh)
        node = self.nodes[ino]
        if node.kind == "file":
            size = len(node.data)
        elif node.kind == "link":
            size = len(node.target.encode())
        else:
            size = 4096
        return {
            "st_ino": ino,
            "st_mode": KIND_BITS[node.kind] | node.mode,
            "st_nlink": 2 if node.kind == "dir" else 1,
            "st_uid": node.uid,
            "st_gid": node.gid,
            "st_size": size,
            "st_blocks": (size + 511) // 512,
            "st_atime": node.mtime,
            "st_mtime": node.mtime,
            "st_ctime": node.ctime,
        }

    def statfs(self, path):
        return {"f_bsize": 4096, "f_frsize": 4096, "f_blocks": 1 << 20, "f_bfree": 1 << 19, "f_bavail": 1 << 19,
                "f_files": 1 << 16, "f_ffree": 1 << 15, "f_namemax": 255}

    def readdir(self, path, fh):
        node = self.nodes[self.target_of(path, fh)]
        return [".", ".."] + list(node.entries)

    def opendir(self, path):
        ino = self.lookup(path)
        if self.nodes[ino].kind != "dir":
            raise fusepy.FuseOSError(errno.ENOTDIR)
        return self.handle_for(ino)

    def releasedir(self, path, fh):
        self.handles.pop(fh, None)
        return 0

    def open(self, path, flags):
        return self.handle_for(self.lookup(path))

    def create(self, path, mode, fi=None):
        return self.handle_for(self.make(path, "file", mode))

    def release(self, path, fh):
        self.handles.pop(fh, None)
        return 0

    def read(self, path, size, offset, fh):
        return bytes(self.nodes[self.target_of(path, fh)].data[offset:offset + size])

    def write(self, path, data, offset, fh):
        node = self.nodes[self.target_of(path, fh)]
        if offset > len(node.data):
            node.data.extend(bytes(offset - len(node.data)))
        node.data[offset:offset + len(data)] = data
        node.mtime = node.ctime = time.time_ns()
        return len(data)

    def truncate(self, path, length, fh=None):
        node = self.nodes[self.target_of(path, fh)]
        if length < len(node.data):
            del node.data[length:]
        else:
            node.data.extend(bytes(length - len(node.data)))
        node.mtime = node.ctime = time.time_ns()
        return 0

    def fsync(self, path, datasync, fh):
        self.sync(self.target_of(path, fh))
        return 0

    def fsyncdir(self, path, datasync, fh):
        self.sync(self.target_of(path, fh))
        return 0

    def mkdir(self, path, mode):
        self.make(path, "dir", mode)
        return 0

    def symlink(self, target, source):
        # fusepy's names: `target` is the new link, `source` its text.
        self.nodes[self.make(target, "link", 0o777)].target = source
        return 0

    def readlink(self, path):
        return self.nodes[self.lookup(path)].target

    def link(self, target, source):
        parent, name = self.parent_and_name(target)
        if name in parent.entries:
            raise fusepy.FuseOSError(errno.EEXIST)
        parent.entries[name] = self.lookup(source)
        return 0

    def unlink(self, path):
        parent, name = self.parent_and_name(path)
        if self.nodes[self.lookup(path)].kind == "dir":
            raise fusepy.FuseOSError(errno.EISDIR)
        del parent.entries[name]
        return 0

    def rmdir(self, path):
        parent, name = self.parent_and_name(path)
        node = self.nodes[self.lookup(path)]
        if node.kind != "dir":
            raise fusepy.FuseOSError(errno.ENOTDIR)
        if node.entries:
            raise fusepy.FuseOSError(errno.ENOTEMPTY)
        del parent.entries[name]
        return 0

    def rename(self, old, new):
        old_parent, old_name = self.parent_and_name(old)
        new_parent, new_name = self.parent_and_name(new)
        ino = self.lookup(old)
        there = new_parent.entries.get(new_name)
        if there is not None and there != ino:
            moved, replaced = self.nodes[ino], self.nodes[there]
            if replaced.kind == "dir" and moved.kind != "dir":
                raise fusepy.FuseOSError(errno.EISDIR)
            if moved.kind == "dir" and replaced.kind != "dir":
                raise fusepy.FuseOSError(errno.ENOTDIR)
            if replaced.kind == "dir" and replaced.entries:
                raise fusepy.FuseOSError(errno.ENOTEMPTY)
        del old_parent.entries[old_name]
        new_parent.entries[new_name] = ino
        return 0

    def chmod(self, path, mode):
        node = self.nodes[self.lookup(path)]
        node.mode = mode & 0o7777
        node.ctime = time.time_ns()
        return 0

    def chown(self, path, uid, gid):
        node = self.nodes[self.lookup(path)]
        if uid != -1 and uid != 0xFFFFFFFF:
            node.uid = uid
        if gid != -1 and gid != 0xFFFFFFFF:
            node.gid = gid
        return 0

    def utimens(self, path, times=None):
        node = self.nodes[self.lookup(path)]
        node.mtime = times[1] if times else time.time_ns()
        return 0


def seed_disk(disk_folder, folder):
    """The disk holding `folder`'s tree, every file and folder synced."""
    disk = {}
    next_ino = ROOT

    def put(path):
        nonlocal next_ino
        ino = next_ino
        next_ino += 1
        info = os.lstat(path)
        record = {"mode": stat.S_IMODE(info.st_mode), "uid": info.st_uid, "gid": info.st_gid}
        if stat.S_ISLNK(info.st_mode):
            record.update(kind="link", target=os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            record.update(kind="dir", entries={})
            for name in sorted(os.listdir(path)):
                record["entries"][name] = put(os.path.join(path, name))
        elif stat.S_ISREG(info.st_mode):
            with open(path, "rb") as file:
                record.update(kind="file", data=base64.b64encode(file.read()).decode())
        else:
            sys.exit(f"power_cut_fs: cannot seed {path}: only files, folders and links")
        disk[ino] = record
        return ino

    put(folder)
    with open(os.path.join(disk_folder, "disk.json"), "w") as out:
        json.dump({str(ino): record for ino, record in disk.items()}, out)


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--seed"):
        sys.exit("usage: power_cut_fs.py DISK MOUNTPOINT [--seed FOLDER]")
    disk_folder, mountpoint = argv[0], argv[1]
    if len(argv) == 4:
        seed_disk(disk_folder, argv[3])
    # hard_remove: a removed file that is still open stays reachable through
    # its handle (to be synced, say) without a hidden name in its folder;
    # use_ino: a file's inode number is its own, the same on every request;
    # big_writes: one write (up to 128 KiB) is one request. Without it the
    # kernel sends a write a page at a time, and a program killed between
    # two pages leaves the first part of what it wrote.
    fusepy.FUSE(PowerCutFs(disk_folder), mountpoint, foreground=True, nothreads=True, use_ino=True,
                hard_remove=True, big_writes=True, fsname="power_cut_fs", subtype="power_cut_fs")


if __name__ == "__main__":
    main(sys.argv[1:])
