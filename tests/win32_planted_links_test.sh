#!/usr/bin/env bash
# The .exe under Wine, which runs as an administrator, never follows a link
# another account made on the way of a name: the run records 75 and reads
# or writes nothing through it, and --check says so. Wine makes a link of a
# host's symbolic link to a folder, and names as its owner the owner of the
# folder it leads to: a link to a folder of another user is such a link, one
# to the run's own folder is followed.
#   win32_planted_links_test.sh SKELDARN.EXE WINE-RUN PREFIX
set -euo pipefail
exe=$1 wine_run=$2 prefix=$3
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: making a folder of another user takes root"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
limit=60
other_user=4321

# Every entry below a folder, with a file's bytes (dates and times of
# activity records aside) and where a link leads.
listing() {
  (cd "$1" && find . -mindepth 1 | sort | while read -r entry; do
    entry=${entry#./}
    if [ -L "$entry" ]; then
      echo "$entry -> $(readlink "$entry")"
    elif [ -d "$entry" ]; then
      echo "$entry/ $(stat -c %u "$entry")"
    else
      echo "$entry: $(sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}/MM-DD-YYYY at hh:mm:ss/' "$entry" |
        od -An -c | tr -s ' \n' ' ')"
    fi
  done)
}

record75='Error  75  on line  0 \r\n'
added='abc\r\n'
activity='abc has been added to VORNE.DAT on MM-DD-YYYY at hh:mm:ss\r\n'

row=0
# WHAT LINK-TARGET(other or mine) CONFIG CHECK-SAYS (lines) then pairs of FILE BYTES:
# what the run leaves changed or new.
check() {
  local what=$1 leads_to=$2 config=$3 says=$4
  shift 4
  local dir=$work/$((++row))
  mkdir -p "$dir/run/mine" "$dir/run/other"
  # The other user's folder holds a source, as a read through the link would find it.
  printf 'x,abc' >"$dir/run/other/SOURCE.TXT"
  chown -R "$other_user" "$dir/run/other"
  ln -s "$leads_to" "$dir/run/LINK"
  printf '%s' "$config" >"$dir/run/SKELDARN.CFG"
  printf 'x,abc' >"$dir/run/SOURCE.TXT"
  printf 'abc\r\n' >"$dir/run/SKELDARN.DAT"
  cp -a "$dir/run" "$dir/expected"
  while [ $# -gt 0 ]; do
    printf "$2" >"$dir/expected/$1"
    shift 2
  done
  local status=0 report before
  before=$(listing "$dir/run")
  report=$(cd "$dir/run" && timeout "$limit" "$wine_run" "$prefix" "$exe" --check </dev/null) || status=$?
  [ "$status" -ne 124 ] || fail "$what: the check still going after $limit s"
  # Each line of CHECK-SAYS, in the report with its warnings unwrapped.
  local flat
  flat=$(perl -0pe 's/\r?\n    / /g' <<<"$report")
  while IFS= read -r line; do
    grep -qF "$line" <<<"$flat" || fail "$what: the check does not say \"$line\": $report"
  done <<<"$says"
  [ "$(listing "$dir/run")" = "$before" ] || fail "$what: the check changed the folder"
  status=0
  (cd "$dir/run" && timeout "$limit" "$wine_run" "$prefix" "$exe" </dev/null) || status=$?
  [ "$status" -ne 124 ] || fail "$what: still going after $limit s"
  [ "$status" -eq 0 ] || fail "$what: exit status $status"
  diff <(listing "$dir/expected") <(listing "$dir/run") >&2 || fail "$what: the folder differs (expected <, got >)"
  echo "$what: as expected"
}

check "a link to another user's folder on the target list's way" other 'SOURCE.TXT,LINK\T.LST,A.LOG' \
  'cannot be opened (error 75
the target list "LINK\T.LST" leads through a symbolic link, junction or mount point that another account owns' \
  SKELDARN.ERR "$record75"
check "a link to another user's folder on the activity log's way" other 'SOURCE.TXT,T.LST,LINK\A.LOG' \
  'cannot be opened (error 75' T.LST "$added" SKELDARN.ERR "$record75"
check "a link to another user's folder on the source's way" other 'LINK\SOURCE.TXT,T.LST,A.LOG' \
  'cannot be opened (error 75' SKELDARN.ERR "$record75"
check "a link to the run's own folder" mine 'SOURCE.TXT,LINK\T.LST,A.LOG' \
  'A run would succeed' mine/T.LST "$added" A.LOG "$activity"
