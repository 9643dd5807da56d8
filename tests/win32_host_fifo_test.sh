#!/usr/bin/env bash
# The .exe under Wine reading a Linux named pipe (FIFO): one whose writer
# stays silent ends after its wait of silence, one with no writer at once;
# a run that waits for ever is ended by the time limit and fails. The
# silent writers are the short-wait build's (its wait SHORT-WAIT seconds);
# the program itself meets the pipe with no writer, where any wait would be
# its ten seconds.
#   win32_host_fifo_test.sh SKELDARN.EXE WINE-RUN PREFIX SHORT-WAIT.EXE SHORT-WAIT
set -euo pipefail
exe=$1 wine_run=$2 prefix=$3 short_exe=$4 short_wait=$5
work=$(mktemp -d)
writers=()
trap 'for pid in "${writers[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
limit=25
# A file's bytes as od shows them; nothing for a missing file.
bytes() { if [ -e "$1" ]; then od -An -c "$1" | tr -d ' \n'; fi; }

row=0
# WHAT FIFO-NAME GIVEN(or "none") CONFIG-SOURCE EXPECTED-TARGET EXPECTED-ERROR
check() {
  local what=$1 fifo=$2 given=$3 source=$4 want_target=$5 want_error=$6
  local dir=$work/$((++row))
  mkdir -p "$dir"
  printf '%s,TARGET.LST,ACTIVITY.LOG' "$source" >"$dir/SKELDARN.CFG"
  [ "$fifo" = SKELDARN.DAT ] || printf 'ab\r\n' >"$dir/SKELDARN.DAT"
  [ "$fifo" = SOURCE.TXT ] || printf 'x,ab' >"$dir/SOURCE.TXT"
  mkfifo "$dir/$fifo"
  if [ "$given" != none ]; then
    # Writes, then holds the pipe open without a word until it is killed.
    (exec 3>"$dir/$fifo"; printf "$given" >&3; sleep 120) &
    writers+=($!)
  fi
  local started=$SECONDS status=0 program=$short_exe
  [ "$given" != none ] || program=$exe
  (cd "$dir" && timeout "$limit" "$wine_run" "$prefix" "$program" </dev/null) || status=$?
  [ "$status" -ne 124 ] || fail "$what: still reading after $limit s"
  [ "$status" -eq 0 ] || fail "$what: exit status $status"
  [ "$(bytes "$dir/TARGET.LST")" = "$(printf "$want_target" | od -An -c | tr -d ' \n')" ] ||
    fail "$what: TARGET.LST is $(bytes "$dir/TARGET.LST")"
  [ "$(bytes "$dir/SKELDARN.ERR")" = "$(printf "$want_error" | od -An -c | tr -d ' \n')" ] ||
    fail "$what: SKELDARN.ERR is $(bytes "$dir/SKELDARN.ERR")"
  local took=$((SECONDS - started))
  # No writer is the end at once; a silent one, about its wait (with
  # Wine's start on top).
  if [ "$given" = none ]; then
    [ "$took" -le 5 ] || fail "$what: waited $took s with no writer"
  else
    [ "$took" -le $((short_wait + 6)) ] || fail "$what: waited $took s for a silent writer"
  fi
  echo "$what: ended after $took s"
}
check "a source with no writer" SOURCE.TXT none 'Z:'"$work"/1/SOURCE.TXT '' 'Error  62  on line  0 \r\n'
check "a source whose writer gave a field, then fell silent" SOURCE.TXT 'x,' 'Z:'"$work"/2/SOURCE.TXT '' \
  'Error  62  on line  0 \r\n'
check "a source whose writer gave both fields, the second cut short by silence" SOURCE.TXT 'x,ab' \
  'Z:'"$work"/3/SOURCE.TXT 'ab\r\n' ''
check "a match list whose writer gave a line, then fell silent" SKELDARN.DAT 'ab\r\n' SOURCE.TXT 'ab\r\n' ''
