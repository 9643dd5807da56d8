#!/usr/bin/python3
"""An SMB2/3 client that treats a file of a share as skeldarn.exe does on a
Windows client, for the Samba share test. It speaks through impacket's
structures; the LOCK request is built here from them, as impacket's own
SMB3.lock cannot send one under Python 3.

  smb2_client.py PORT SHARE USER PASSWORD COMMAND ARGS...

Commands (FILE is a name on the share; LOCAL the same file seen on the
server's side; MARKER a local file made at a point the caller waits for):
  append FILE RECORD COUNT        COUNT appends of RECORD (\\r\\n added), each
                                  opened, locked, sized, written, flushed,
                                  unlocked and closed as the .exe does
  hold FILE FIRST SECOND MARKER MS
                                  one append written in two parts, MS
                                  milliseconds apart, under the lock
  exclusion FILE LOCAL            the client's locks and a Linux process's
                                  record locks against each other, row by row
  strict FILE LOCAL               whether the client reads the file while a
                                  Linux process holds its whole-file lock
  caching FILE LOCAL              which caching the share grants an open that
                                  asks for all of it, as Windows asks, while
                                  a Linux process holds the file locked
Exit status: 0 done as expected, 1 not, 2 usage, 3 a lock waited for in vain.
"""
import fcntl
import os
import struct
import sys
import time

from impacket import smb3, smb3structs as s2
from impacket.nt_errors import STATUS_FILE_LOCK_CONFLICT, STATUS_LOCK_NOT_GRANTED, STATUS_SUCCESS

# The byte the .exe locks, far past any data; 1 byte.
LOCK_OFFSET = 1 << 62
# What CreateFileW(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ |
# FILE_SHARE_WRITE, OPEN_EXISTING or CREATE_NEW, FILE_ATTRIBUTE_NORMAL)
# sends: the generic rights as the file rights they stand for.
FILE_GENERIC_READ_WRITE = 0x0012019F
SHARE_READ_WRITE = s2.FILE_SHARE_READ | s2.FILE_SHARE_WRITE
FILE_ATTRIBUTE_NORMAL = 0x80
# The .exe's wait for a lock another run holds, and its retry.
LOCK_WAIT = 10.0
LOCK_RETRY = 0.02
# The tail the .exe reads before it appends, to find a Ctrl-Z.
CTRL_Z_SEARCH = 256


def lease_request():
    """The create context "RqLs" asking for a read-handle-write lease: its
    name at 16, its data (key, state, flags, duration) at 24."""
    state = s2.SMB2_LEASE_READ_CACHING | s2.SMB2_LEASE_HANDLE_CACHING | s2.SMB2_LEASE_WRITE_CACHING
    data = os.urandom(16) + struct.pack("<LLQ", state, 0, 0)
    context = s2.SMB2CreateContext()
    context["NameOffset"] = 16
    context["NameLength"] = 4
    context["DataOffset"] = 24
    context["DataLength"] = len(data)
    context["Buffer"] = b"RqLs" + b"\0" * 4 + data
    return context


class Share:
    def __init__(self, port, share, user, password):
        # SMB 3.0: impacket signs 3.1.1 in a way Samba refuses.
        self.conn = smb3.SMB3("SKELDARN", "127.0.0.1", sess_port=int(port), preferredDialect=s2.SMB2_DIALECT_30)
        self.conn.login(user, password)
        self.tree = self.conn.connectTree(share)
        # The last answer, for what impacket's calls do not hand back.
        receive = self.conn.recvSMB

        def keep(packet_id=None):
            self.last = receive(packet_id)
            return self.last

        self.conn.recvSMB = keep

    def open(self, name, disposition, oplock=s2.SMB2_OPLOCK_LEVEL_NONE, contexts=None):
        return self.conn.create(self.tree, name, FILE_GENERIC_READ_WRITE, SHARE_READ_WRITE,
                                s2.FILE_NON_DIRECTORY_FILE, disposition, FILE_ATTRIBUTE_NORMAL,
                                oplockLevel=oplock, createContexts=contexts)

    def open_for_append(self, name):
        """OPEN_EXISTING, and CREATE_NEW when the file is not there yet; as
        Windows does, it asks for a read-handle-write lease. This client
        caches nothing, so a share that grants one fails it here: a Windows
        client would keep its writes and locks to itself."""
        try:
            handle = self.open(name, s2.FILE_OPEN, s2.SMB2_OPLOCK_LEVEL_LEASE, [lease_request()])
        except smb3.SessionError:
            handle = self.open(name, s2.FILE_CREATE, s2.SMB2_OPLOCK_LEVEL_LEASE, [lease_request()])
        if s2.SMB2Create_Response(self.last["Data"])["OplockLevel"] != s2.SMB2_OPLOCK_LEVEL_NONE:
            raise RuntimeError("the share granted a lease: a Windows client would cache")
        return handle

    def lock(self, handle, flags):
        """The LOCK request of one element; its status."""
        element = s2.SMB2_LOCK_ELEMENT()
        element["Offset"] = LOCK_OFFSET
        element["Length"] = 1
        element["Flags"] = flags
        request = s2.SMB2Lock()
        request["FileID"] = handle
        request["LockCount"] = 1
        request["LockSequence"] = 0
        request["Locks"] = element.getData()
        packet = self.conn.SMB_PACKET()
        packet["Command"] = s2.SMB2_LOCK
        packet["TreeID"] = self.tree
        packet["Data"] = request
        answer = self.conn.recvSMB(self.conn.sendSMB(packet))
        return answer["Status"]

    def try_lock(self, handle, exclusive=True):
        kind = s2.SMB2_LOCKFLAG_EXCLUSIVE_LOCK if exclusive else s2.SMB2_LOCKFLAG_SHARED_LOCK
        status = self.lock(handle, kind | s2.SMB2_LOCKFLAG_FAIL_IMMEDIATELY)
        if status not in (STATUS_SUCCESS, STATUS_LOCK_NOT_GRANTED):
            raise RuntimeError("LOCK answered 0x%08x" % status)
        return status == STATUS_SUCCESS

    def wait_for_lock(self, handle):
        deadline = time.monotonic() + LOCK_WAIT
        while not self.try_lock(handle):
            if time.monotonic() >= deadline:
                sys.exit(3)
            time.sleep(LOCK_RETRY)

    def unlock(self, handle):
        status = self.lock(handle, s2.SMB2_LOCKFLAG_UNLOCK)
        if status != STATUS_SUCCESS:
            raise RuntimeError("unlock answered 0x%08x" % status)

    def size(self, handle):
        info = s2.FILE_STANDARD_INFORMATION(self.conn.queryInfo(self.tree, handle))
        return info["EndOfFile"]

    def append_place(self, handle):
        """Where the .exe writes: the end, or the Ctrl-Z in the last bytes."""
        size = self.size(handle)
        if size == 0:
            return 0
        start = max(0, size - CTRL_Z_SEARCH)
        tail = self.conn.read(self.tree, handle, start, size - start)
        at = tail.find(b"\x1a")
        return start + (len(tail) if at < 0 else at)

    def write(self, handle, data, offset):
        if data:
            self.conn.write(self.tree, handle, data, offset, len(data))
        return offset + len(data)

    def close(self, handle):
        self.conn.close(self.tree, handle)


def append(share, name, record, count):
    for _ in range(count):
        handle = share.open_for_append(name)
        share.wait_for_lock(handle)
        share.write(handle, record + b"\r\n", share.append_place(handle))
        share.conn.flush(share.tree, handle)
        share.unlock(handle)
        share.close(handle)


def hold(share, name, first, second, marker, ms):
    handle = share.open_for_append(name)
    share.wait_for_lock(handle)
    at = share.write(handle, first, share.append_place(handle))
    open(marker, "w").close()
    time.sleep(ms / 1000)
    share.write(handle, second, at)
    share.conn.flush(share.tree, handle)
    share.unlock(handle)
    share.close(handle)


def linux_lock(fd, kind):
    """A whole-file record lock as a Linux run takes it; False when busy."""
    try:
        fcntl.lockf(fd, kind | fcntl.LOCK_NB)
        return True
    except OSError:
        return False


def exclusion(share, name, local):
    """Each row: one side takes its lock and holds it, the other tries."""
    linux_kinds = {"write": fcntl.LOCK_EX, "read": fcntl.LOCK_SH}
    rows = [  # who holds, its lock, the other's lock, granted to the other
        ("linux", "write", "exclusive", False),
        ("linux", "write", "shared", False),
        ("linux", "read", "exclusive", False),
        ("linux", "read", "shared", True),
        ("client", "exclusive", "write", False),
        ("client", "exclusive", "read", False),
        ("client", "shared", "write", False),
        ("client", "shared", "read", True),
    ]
    handle = share.open_for_append(name)
    fd = os.open(local, os.O_RDWR)
    wrong = 0
    for holder, held, tried, expected in rows:
        if holder == "linux":
            if not linux_lock(fd, linux_kinds[held]):
                raise RuntimeError("the Linux lock was not free")
            granted = share.try_lock(handle, tried == "exclusive")
            if granted:
                share.unlock(handle)
            fcntl.lockf(fd, fcntl.LOCK_UN)
        else:
            if not share.try_lock(handle, held == "exclusive"):
                raise RuntimeError("the client's lock was not free")
            granted = linux_lock(fd, linux_kinds[tried])
            if granted:
                fcntl.lockf(fd, fcntl.LOCK_UN)
            share.unlock(handle)
        # Once the holder let go, the other's lock is granted.
        if holder == "linux":
            free = share.try_lock(handle, tried == "exclusive")
            if free:
                share.unlock(handle)
        else:
            free = linux_lock(fd, linux_kinds[tried])
            if free:
                fcntl.lockf(fd, fcntl.LOCK_UN)
        outcome = "granted" if granted else "refused"
        ok = granted == expected and free
        wrong += not ok
        print("%s holds %s lock, %s lock of the other side: %s%s%s" % (
            holder, held, tried, outcome, "" if free else ", and still refused once let go",
            "" if ok else "  <-- expected " + ("granted" if expected else "refused")))
    os.close(fd)
    share.close(handle)
    return wrong == 0


def strict(share, name, local):
    """Whether the client may read the file while a Linux process holds its
    whole-file write lock: the share's strict locking decides."""
    fd = os.open(local, os.O_RDWR)
    if not linux_lock(fd, fcntl.LOCK_EX):
        raise RuntimeError("the Linux lock was not free")
    handle = share.open(name, s2.FILE_OPEN)
    try:
        share.conn.read(share.tree, handle, 0, 1)
        print("read granted")
    except smb3.SessionError as error:
        if error.get_error_code() != STATUS_FILE_LOCK_CONFLICT:
            raise
        print("read refused")
    share.close(handle)
    os.close(fd)


def caching(share, name, local):
    """Asks for a batch oplock in one open and a read-handle-write lease in
    another, as Windows clients do, while a Linux process has the file open
    and locked; prints what the share grants each."""
    fd = os.open(local, os.O_RDWR)
    if not linux_lock(fd, fcntl.LOCK_EX):
        raise RuntimeError("the Linux lock was not free")
    handle = share.open(name, s2.FILE_OPEN, oplock=s2.SMB2_OPLOCK_LEVEL_BATCH)
    oplock = s2.SMB2Create_Response(share.last["Data"])["OplockLevel"]
    share.close(handle)
    handle = share.open(name, s2.FILE_OPEN, s2.SMB2_OPLOCK_LEVEL_LEASE, [lease_request()])
    answer = s2.SMB2Create_Response(share.last["Data"])
    share.close(handle)
    lease = 0
    if answer["OplockLevel"] == s2.SMB2_OPLOCK_LEVEL_LEASE:
        granted = s2.SMB2CreateContext(answer["Buffer"])
        body = answer["Buffer"][granted["DataOffset"]:granted["DataOffset"] + granted["DataLength"]]
        lease = struct.unpack_from("<L", body, 16)[0]
    oplocks = {s2.SMB2_OPLOCK_LEVEL_NONE: "none", s2.SMB2_OPLOCK_LEVEL_II: "level2",
               s2.SMB2_OPLOCK_LEVEL_EXCLUSIVE: "exclusive", s2.SMB2_OPLOCK_LEVEL_BATCH: "batch"}
    print("oplock %s" % oplocks.get(oplock, hex(oplock)))
    print("lease %s" % ("".join(c for c, bit in (("R", 1), ("H", 2), ("W", 4)) if lease & bit) or "none"))
    os.close(fd)


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    port, share_name, user, password, command = argv[1:6]
    args = argv[6:]
    share = Share(port, share_name, user, password)
    if command == "append" and len(args) == 3:
        append(share, args[0], args[1].encode("latin-1"), int(args[2]))
    elif command == "hold" and len(args) == 5:
        hold(share, args[0], args[1].encode("latin-1"), args[2].encode("latin-1"), args[3], int(args[4]))
    elif command == "exclusion" and len(args) == 2:
        return 0 if exclusion(share, args[0], args[1]) else 1
    elif command == "strict" and len(args) == 2:
        strict(share, args[0], args[1])
    elif command == "caching" and len(args) == 2:
        caching(share, args[0], args[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
