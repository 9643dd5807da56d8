#!/usr/bin/env bash
# Both builds on one folder, as a folder shared by Linux and Windows hosts
# (or by the .exe under Wine) is used: Linux runs and .exe runs at once lose
# no record and mix none, and a lock held by either build is waited for by
# the other, for writing and for reading.
#   win32_both_builds_test.sh LINUX-SKELDARN SKELDARN.EXE LOCK-HOLDER.EXE WINE-RUN PREFIX
set -euo pipefail
linux=$1 exe=$2 holder=$3 wine_run=$4 prefix=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

linux_run() { (cd "$1" && timeout 60 "$linux" </dev/null); }
exe_run() { (cd "$1" && timeout 60 "$wine_run" "$prefix" "$exe" </dev/null); }

# The records of $2 are exactly $3 activity lines for identity $4.
activity_lines() {
  local file=$1 count=$2 identity=$3
  python3 - "$file" "$count" "$identity" <<'PY' || fail "$file does not hold $count whole activity records"
import re, sys
data = open(sys.argv[1], "rb").read()
count, identity = int(sys.argv[2]), sys.argv[3].encode()
line = re.escape(identity) + rb" has been added to VORNE\.DAT on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n"
sys.exit(0 if re.fullmatch(rb"(?:" + line + rb")" + b"{%d}" % count, data) else 1)
PY
}

# Runs of both builds at once: exact counts, whole records.
runs=8 matches=6
job=$work/together
mkdir -p "$job"
printf 'SOURCE.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n' >"$job/SKELDARN.CFG"
printf 'x,abc' >"$job/SOURCE.TXT"
: >"$job/SKELDARN.DAT"
for ((i = 0; i < matches; i++)); do printf 'abc\r\nother\r\n' >>"$job/SKELDARN.DAT"; done
pids=()
for ((i = 0; i < runs; i++)); do
  linux_run "$job" & pids+=($!)
  exe_run "$job" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a run did not end well (status $?)"; done
[ ! -e "$job/SKELDARN.ERR" ] || fail "a run recorded an error: $(cat "$job/SKELDARN.ERR")"
expected=$(python3 -c "import sys; sys.stdout.write('abc\r\n' * $((2 * runs * matches)))" | od -An -c | tr -d ' \n')
actual=$(od -An -c "$job/TARGET.LST" | tr -d ' \n')
[ "$actual" = "$expected" ] || fail "TARGET.LST does not hold $((2 * runs * matches)) whole records"
activity_lines "$job/ACTIVITY.LOG" $((2 * runs * matches)) abc
echo "$runs Linux runs and $runs .exe runs at once: $((2 * runs * matches)) whole records in each file"

# One build holds a file's lock while it writes a record in two parts, a
# moment apart; a run of the other build waits for it. A waiter that did
# not wait writes its record into the middle (target list) or reads the
# record half written (source file).
linux_hold() {  # FILE MARKER MS FIRST SECOND: as a Linux run locks (the whole file)
  timeout 30 python3 - "$@" <<'PY'
import fcntl, os, sys, time
path, marker, ms, first, second = sys.argv[1:]
fd = os.open(path, os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX)
os.lseek(fd, 0, os.SEEK_END)
os.write(fd, first.encode().decode("unicode_escape").encode("latin-1"))
open(marker, "w").close()
time.sleep(int(ms) / 1000)
os.write(fd, second.encode().decode("unicode_escape").encode("latin-1"))
fcntl.lockf(fd, fcntl.LOCK_UN)
os.close(fd)
PY
}
exe_hold() {
  local first second
  printf -v first "$4"
  printf -v second "$5"
  timeout 30 "$wine_run" "$prefix" "$holder" "Z:$1" "Z:$2" "$3" "$first" "$second"
}

check_wait() {  # WHAT HOLDER WAITER FILE FIRST SECOND EXPECTED-TARGET
  local what=$1 hold=$2 waiter=$3 file=$4 first=$5 second=$6 want=$7
  local dir=$work/wait-$hold-$waiter-$file
  mkdir -p "$dir"
  printf 'SOURCE.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n' >"$dir/SKELDARN.CFG"
  printf 'x,abc' >"$dir/SOURCE.TXT"
  printf 'abc\r\n' >"$dir/SKELDARN.DAT"
  printf 'old\r\n' >"$dir/TARGET.LST"
  [ "$file" = SOURCE.TXT ] && : >"$dir/SOURCE.TXT"
  "${hold}_hold" "$dir/$file" "$dir/LOCKED" 2500 "$first" "$second" & local holding=$!
  for ((i = 0; i < 400; i++)); do
    [ -e "$dir/LOCKED" ] && break
    sleep 0.05
  done
  [ -e "$dir/LOCKED" ] || fail "$what: the holder did not take the lock"
  # The holder lets go after 2.5 s: a waiter still going long after has
  # waited out its own bound instead.
  local started=$SECONDS
  "${waiter}_run" "$dir"
  [ $((SECONDS - started)) -le 7 ] || fail "$what: waited $((SECONDS - started)) s for a lock held 2.5 s"
  wait "$holding" || fail "$what: the holder failed"
  rm -f "$dir/LOCKED"
  local got
  got=$(od -An -c "$dir/TARGET.LST" | tr -d ' \n')
  [ "$got" = "$(printf "$want" | od -An -c | tr -d ' \n')" ] ||
    fail "$what: TARGET.LST is $(od -An -c "$dir/TARGET.LST"), not the waiter's record after the holder's"
  [ ! -e "$dir/SKELDARN.ERR" ] || fail "$what: recorded $(cat "$dir/SKELDARN.ERR")"
  echo "$what: waited"
}
# The rows side by side, each in a folder of its own: each holds its lock
# 2.5 s.
waits=()
check_wait "a Linux writer's lock, an .exe writer" linux exe TARGET.LST 'he' 'ld\r\n' 'old\r\nheld\r\nabc\r\n' & waits+=($!)
check_wait "an .exe writer's lock, a Linux writer" exe linux TARGET.LST 'he' 'ld\r\n' 'old\r\nheld\r\nabc\r\n' & waits+=($!)
check_wait "a Linux writer's lock, an .exe reader" linux exe SOURCE.TXT 'x,ab' 'c\r\n' 'old\r\nabc\r\n' & waits+=($!)
check_wait "an .exe writer's lock, a Linux reader" exe linux SOURCE.TXT 'x,ab' 'c\r\n' 'old\r\nabc\r\n' & waits+=($!)
failed=0
for pid in "${waits[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
