#!/usr/bin/env bash
# The console as a user of skeldarn.exe under Wine sees it: Wine makes the
# terminal it runs in the console, so both run in a real one (tmux).
#   win32_console_in_terminal.sh WINE-RUN PREFIX TESTS.EXE SKELDARN.EXE
# First the program itself: the screen cleared, the fatal report on its
# second line. Then the console test, which must run, not skip.
set -euo pipefail
wine_run=$1 prefix=$2 tests=$3 program=$4
command -v tmux >/dev/null || { echo "cannot run: tmux is not installed"; exit 1; }
work=$(mktemp -d)
socket=skeldarn-win32-$$
tmux() { command tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# Runs a command in a fresh 80x24 terminal and leaves its screen in $work/screen.
in_terminal() {
  tmux new-session -d -x 80 -y 24 "$1; tmux -L $socket wait-for -S ran; sleep 120"
  if ! timeout 90 tmux -L "$socket" -f /dev/null wait-for ran; then
    echo "did not finish in the terminal"
    exit 1
  fi
  tmux capture-pane -p >"$work/screen"
  tmux kill-server >/dev/null 2>&1 || true
}

mkdir -p "$work/job/SKELDARN.ERR"  # the handler cannot open it
# The prompt after it stands where the program left the cursor.
in_terminal "seq 100 130; cd '$work/job' && '$wine_run' '$prefix' '$program'; printf '\$'"
mapfile -t lines < <(sed 's/ *$//' "$work/screen")
fail=0
[ "${#lines[@]}" -ge 2 ] || { echo "no screen"; fail=1; }
[ "${lines[0]-x}" = "" ] || { echo "line 1 is not blank"; fail=1; }
[ "${lines[1]:-}" = "Error 75 at pgm-ctr: 27" ] || { echo "line 2 is not the report"; fail=1; }
[ "${lines[2]:-}" = '$' ] || { echo "line 3 is not the prompt: the report has no line end"; fail=1; }
for ((i = 3; i < ${#lines[@]}; i++)); do
  [ -z "${lines[i]}" ] || { echo "line $((i + 1)) is not blank"; fail=1; }
done
if [ "$fail" -ne 0 ]; then
  echo "--- screen:"; cat "$work/screen"; exit 1
fi
echo "skeldarn.exe cleared the terminal and wrote the report at its top"

in_terminal "'$wine_run' '$prefix' '$tests' --gtest_filter='Win32Console.*' >'$work/out' 2>&1; echo \$? >'$work/status'"
cat "$work/out"
[ "$(cat "$work/status")" = 0 ] || { echo "the console test failed"; exit 1; }
grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$work/out" || { echo "the console test did not run"; exit 1; }
! grep -q 'SKIPPED' "$work/out" || { echo "the console test was skipped"; exit 1; }
