#!/usr/bin/env bash
# The console as a user of skeldarn.exe under Wine sees it: Wine makes the
# terminal it runs in the console, so both run in a real one (tmux).
#   win32_console_in_terminal.sh WINE-RUN PREFIX TESTS.EXE SKELDARN.EXE
# First the program itself, its streams redirected in each way: the screen
# cleared and the fatal report on its second line, or with both output
# streams redirected the report on standard error. Then the console test,
# which must run, not skip.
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
report="Error 75 at pgm-ctr: 27"
on_error="skeldarn: $report: access refused writing SKELDARN.ERR"
fail=0
# One row per way of redirecting the program's streams: whether the console
# it sees is the terminal, which it clears and writes the report on, or
# (both output streams redirected, where the console is shown nowhere) the
# report goes to standard error.
#   redirection | screen cleared | standard error
rows=(
  "|yes|"
  ">'$work/out'|yes|"
  "2>'$work/err'|yes|"
  ">'$work/out' 2>'$work/err'|no|$on_error"
  ">'$work/out' 2>'$work/err' </dev/null|no|$on_error"
)
for row in "${rows[@]}"; do
  IFS='|' read -r redirection cleared said <<<"$row"
  rm -f "$work/out" "$work/err"
  # The prompt after it stands where the program left the cursor.
  in_terminal "seq 100 130; cd '$work/job' && '$wine_run' '$prefix' '$program' $redirection; printf '\$'"
  mapfile -t lines < <(sed 's/ *$//' "$work/screen")
  bad=()
  if [ "$cleared" = yes ]; then
    [ "${#lines[@]}" -ge 2 ] || bad+=("no screen")
    [ "${lines[0]-x}" = "" ] || bad+=("line 1 is not blank")
    [ "${lines[1]:-}" = "$report" ] || bad+=("line 2 is not the report")
    [ "${lines[2]:-}" = '$' ] || bad+=("line 3 is not the prompt: the report has no line end")
    for ((i = 3; i < ${#lines[@]}; i++)); do
      [ -z "${lines[i]}" ] || bad+=("line $((i + 1)) is not blank")
    done
  else
    grep -qx '130' "$work/screen" || bad+=("the terminal was cleared")
    ! grep -q "$report" "$work/screen" || bad+=("the report is on the terminal")
    grep -qx '\$' "$work/screen" || bad+=("no prompt after the run")
  fi
  got_err=$( { tr -d '\r' <"$work/err"; } 2>/dev/null || true)
  if [[ "$redirection" == *err* ]] && [ "$got_err" != "$said" ]; then
    bad+=("standard error holds \"$got_err\", not \"$said\"")
  fi
  if [[ "$redirection" == *out* ]] && [ -s "$work/out" ]; then bad+=("standard output is not empty"); fi
  if [ "${#bad[@]}" -ne 0 ]; then
    echo "--- run with '$redirection':"; printf '  %s\n' "${bad[@]}"; echo "--- screen:"; cat "$work/screen"
    fail=1
  fi
done
[ "$fail" -eq 0 ] || exit 1
echo "skeldarn.exe cleared the terminal and wrote the report at its top, or with both streams redirected on standard error"

# Its standard error stays the terminal: with both streams redirected no
# console is a screen.
in_terminal "'$wine_run' '$prefix' '$tests' --gtest_filter='Win32Console.*' >'$work/out'; echo \$? >'$work/status'"
cat "$work/out"
[ "$(cat "$work/status")" = 0 ] || { echo "the console test failed"; exit 1; }
grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$work/out" || { echo "the console test did not run"; exit 1; }
! grep -q 'SKIPPED' "$work/out" || { echo "the console test was skipped"; exit 1; }
