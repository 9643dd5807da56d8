#!/usr/bin/env bash
# One folder, several machines, through a real Samba: the folder is a share
# of an smbd of the test's own (its own configuration, state and port on
# 127.0.0.1); an SMB3 client treats its files as skeldarn.exe on a Windows
# client does, while runs of the Linux binary append on the server's side.
# A lock held by either side is waited for by the other, and runs of both
# at once lose no record and mix none. The share settings the README
# recommends are proven here, and two others are shown to break it: the
# defaults grant the client caching, and "posix locking = no" keeps the
# client's locks from the server's own programs.
#   samba_share_test.sh SKELDARN SMB2-CLIENT
set -euo pipefail
binary=$(realpath "$1") client=$(realpath "$2")
# To standard error: a failure inside a command substitution is still seen.
fail() { echo "FAILED: $*" >&2; exit 1; }
# smbd serves a share as the user that owns the files only when it runs as
# root; a developer's machine without it skips.
[ "$(id -u)" -eq 0 ] || { echo "skipped: smbd needs root"; exit 77; }
# Debian's Python, where python3-impacket is.
python=/usr/bin/python3
for tool in smbd smbpasswd strace "$python"; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps normal installs it)"
done
"$python" -c 'import impacket' 2>/dev/null || fail "python3-impacket is missing (scripts/install-deps normal installs it)"

work=$(mktemp -d)
server=""
stop_server() {
  [ -n "$server" ] || return 0
  # smbd and the children it forked for each client: its own process group.
  kill -TERM -- "-$server" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 -- "-$server" 2>/dev/null || { server=""; return 0; }
    sleep 0.1
  done
  kill -KILL -- "-$server" 2>/dev/null || true
  server=""
}
trap 'stop_server; rm -rf "$work"' EXIT

port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=root password=skeldarn-test
mkdir -p "$work"/{private,lock,state,cache,pid,ncalrpc,bind-dns,job,defaults,nolocks,nostrict}
# [job] as the README recommends; [defaults] a share as smb.conf makes it;
# [nolocks] as [job] but with the server's record locks left out;
# [nostrict] as [job] but with reads and writes not checked against locks.
cat >"$work/smb.conf" <<EOF
[global]
  server role = standalone server
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  server min protocol = SMB3_00
  private dir = $work/private
  lock directory = $work/lock
  state directory = $work/state
  cache directory = $work/cache
  pid directory = $work/pid
  ncalrpc dir = $work/ncalrpc
  binddns dir = $work/bind-dns
  passdb backend = tdbsam:$work/private/passdb.tdb
  log file = $work/smbd.log
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[job]
  path = $work/job
  read only = no
  oplocks = no
  level2 oplocks = no
[defaults]
  path = $work/defaults
  read only = no
[nolocks]
  path = $work/nolocks
  read only = no
  oplocks = no
  level2 oplocks = no
  posix locking = no
[nostrict]
  path = $work/nostrict
  read only = no
  oplocks = no
  level2 oplocks = no
  strict locking = no
EOF
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$work/smb.conf" -s -a "$user" >/dev/null
setsid smbd --foreground --no-process-group -s "$work/smb.conf" </dev/null >"$work/smbd.out" 2>&1 &
server=$!
up=false
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then up=true; break; fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ "$up" = true ] || fail "smbd did not start: $(cat "$work/smbd.out" "$work/smbd.log" 2>/dev/null)"
# The group to stop is the one smbd leads (setsid made it), named by the
# pid smbd wrote.
leader=$(cat "$work/pid/smbd.pid" 2>/dev/null || true)
[ -n "$leader" ] && [ "$(ps -o pgid= -p "$leader" | tr -d ' ')" = "$leader" ] ||
  fail "smbd ${leader:-(no pid file)} does not lead a process group of its own"
server=$leader

smb() { timeout 30 "$python" "$client" "$port" "$1" "$user" "$password" "${@:2}"; }
linux_run() { (cd "$1" && timeout 60 "$binary" </dev/null); }
# A job folder in a share's folder: every run adds "abc" once per match.
make_job() {  # FOLDER MATCHES
  mkdir -p "$1"
  printf 'SOURCE.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n' >"$1/SKELDARN.CFG"
  printf 'x,abc' >"$1/SOURCE.TXT"
  : >"$1/SKELDARN.DAT"
  for ((i = 0; i < $2; i++)); do printf 'abc\r\nother\r\n' >>"$1/SKELDARN.DAT"; done
}
bytes() { od -An -c "$1" | tr -s ' \n' ' '; }

# What caching a share grants an open that asks for all of it, as Windows
# clients ask, while a Linux process holds the file open and locked: with
# a write-caching lease or a batch oplock a client keeps writes, and
# byte-range locks, to itself, and nothing a run on the server does breaks
# them.
printf 'x' >"$work/job/CACHED.LST"
printf 'x' >"$work/defaults/CACHED.LST"
granted=$(smb job caching CACHED.LST "$work/job/CACHED.LST" | tr '\n' ' ')
[ "$granted" = "oplock none lease none " ] || fail "the recommended share grants caching: $granted"
granted=$(smb defaults caching CACHED.LST "$work/defaults/CACHED.LST" | tr '\n' ' ')
[ "$granted" = "oplock batch lease RHW " ] || fail "a share left at its defaults grants other caching than expected: $granted"
echo "caching: none on the recommended share; a batch oplock and a read-handle-write lease at the defaults, a Linux lock held"

# The client's lock on its byte and a Linux run's record lock on the whole
# file exclude each other, each kind against each kind; with "posix
# locking = no" they do not.
printf 'abc\r\n' >"$work/job/LOCKED.LST"
printf 'abc\r\n' >"$work/nolocks/LOCKED.LST"
smb job exclusion LOCKED.LST "$work/job/LOCKED.LST" >"$work/exclusion" || fail "$(cat "$work/exclusion")"
cat "$work/exclusion"
if smb nolocks exclusion LOCKED.LST "$work/nolocks/LOCKED.LST" >"$work/exclusion"; then
  fail "with posix locking = no, the locks still exclude each other: $(cat "$work/exclusion")"
fi
grep -q 'linux holds write lock, exclusive lock of the other side: granted' "$work/exclusion" ||
  fail "with posix locking = no, no other failure was expected: $(cat "$work/exclusion")"
echo "posix locking = no: the client's lock is granted while a Linux process holds the file"

# Strict locking (the default) checks a client's reads and writes against
# the server's record locks too: while a Linux run appends, a Windows
# program's read of that file is refused, a moment, as a lock conflict.
printf 'abc\r\n' >"$work/nostrict/LOCKED.LST"
got=$(smb job strict LOCKED.LST "$work/job/LOCKED.LST")
[ "$got" = "read refused" ] || fail "strict locking: $got while a Linux process holds the lock"
got=$(smb nostrict strict LOCKED.LST "$work/nostrict/LOCKED.LST")
[ "$got" = "read granted" ] || fail "strict locking = no: $got while a Linux process holds the lock"
echo "strict locking: a client's read refused while a Linux process holds the lock; granted with strict locking = no"

# The client holds the target list's lock while it writes a record in two
# parts, 1.5 s apart; a Linux run started meanwhile waits for it. One that
# did not wait writes its record into the middle of the client's.
client_holds() {  # SHARE: prints the target list it leaves
  local job=$work/$1/holds
  make_job "$job" 1
  smb "$1" hold holds/TARGET.LST 'held-' $'by-client\r\n' "$job/marker" 1500 &
  local holder=$!
  for _ in $(seq 200); do [ -e "$job/marker" ] && break; sleep 0.05; done
  [ -e "$job/marker" ] || fail "the client did not take the lock"
  linux_run "$job" || fail "the Linux run ended with status $?"
  wait "$holder" || fail "the client's append ended with status $?"
  [ ! -e "$job/SKELDARN.ERR" ] || fail "the Linux run recorded $(cat "$job/SKELDARN.ERR")"
  bytes "$job/TARGET.LST"
}
want=$(printf 'held-by-client\r\nabc\r\n' >"$work/want" && bytes "$work/want")
got=$(client_holds job)
[ "$got" = "$want" ] || fail "a Linux run did not wait for the client's lock: $got"
got=$(client_holds nolocks)
[ "$got" != "$want" ] || fail "with posix locking = no, the Linux run still waited: the test would not see a lock ignored"
echo "the client's lock: waited for by a Linux run (and not, with posix locking = no)"

# A Linux run holds the target list's lock while its write is held back
# 1.5 s; the client's append, started once the lock is there, waits for
# it. One that did not wait writes where the run then writes over it.
job=$work/job/runs
make_job "$job" 1
(cd "$job" && timeout 60 strace -qq -o /dev/null -P "$job/TARGET.LST" -e trace=write,pwrite64,writev,pwritev,pwritev2 \
  -e inject=write,pwrite64,writev,pwritev,pwritev2:delay_enter=1500000 "$binary" </dev/null) &
run=$!
locked=false
for _ in $(seq 200); do
  if [ -e "$job/TARGET.LST" ]; then
    inode=$(stat -c %i "$job/TARGET.LST")
    if awk -v inode="$inode" '$2 == "POSIX" && $4 == "WRITE" { n = split($6, at, ":"); if (at[n] == inode) found = 1 }
                               END { exit !found }' /proc/locks; then
      locked=true
      break
    fi
  fi
  sleep 0.05
done
[ "$locked" = true ] || fail "the Linux run did not take the lock"
smb job append runs/TARGET.LST by-client 1 || fail "the client's append ended with status $?"
wait "$run" || fail "the Linux run ended with status $?"
[ ! -e "$job/SKELDARN.ERR" ] || fail "the Linux run recorded $(cat "$job/SKELDARN.ERR")"
want=$(printf 'abc\r\nby-client\r\n' >"$work/want" && bytes "$work/want")
got=$(bytes "$job/TARGET.LST")
[ "$got" = "$want" ] || fail "the client did not wait for a Linux run's lock: $got"
echo "a Linux run's lock: waited for by the client"

# Both at once on one target list: Linux runs, each adding 4 records, and
# clients, each appending 8; every record whole, every count exact.
workers=4 rounds=3 matches=4 clients=4 appends=8
job=$work/job/together
make_job "$job" "$matches"
pids=()
for ((w = 0; w < workers; w++)); do
  (for ((r = 0; r < rounds; r++)); do linux_run "$job" || exit 1; done) &
  pids+=($!)
done
for ((c = 0; c < clients; c++)); do
  smb job append together/TARGET.LST "client-$c" "$appends" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a run or an append did not end well (status $?)"; done
[ ! -e "$job/SKELDARN.ERR" ] || fail "a Linux run recorded $(cat "$job/SKELDARN.ERR")"
"$python" - "$job" $((workers * rounds * matches)) "$clients" "$appends" <<'PY' || fail "records lost or mixed"
import collections, re, sys
job, runs, clients, appends = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
target = open(job + "/TARGET.LST", "rb").read()
want = collections.Counter({b"abc": runs, **{b"client-%d" % c: appends for c in range(clients)}})
got = collections.Counter(target.split(b"\r\n")[:-1])
if not target.endswith(b"\r\n") or got != want:
    sys.exit("TARGET.LST: %s, not %s" % (dict(got), dict(want)))
log = open(job + "/ACTIVITY.LOG", "rb").read()
line = rb"abc has been added to VORNE\.DAT on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n"
if not re.fullmatch(b"(?:" + line + b"){%d}" % runs, log):
    sys.exit("ACTIVITY.LOG does not hold %d whole records" % runs)
PY
echo "$((workers * rounds)) Linux runs and $clients clients at once: $((workers * rounds * matches)) and $((clients * appends)) whole records"
