#!/usr/bin/env bash
# The program installs like any Linux tool: cmake --install and a Debian
# package both put the binary, its manual page, its changelog and copyright
# and the job's set-up examples in place; the manual page renders without a
# warning and is clean for mandoc; lintian finds neither an error nor a
# warning in the package; and each example does what it says, checked with
# the tool that reads it.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
# The installs below write the build folder's install_manifest.txt, which
# the README's uninstall reads: a user's own is put back as it was.
manifest=$build_dir/install_manifest.txt
[ ! -f "$manifest" ] || cp "$manifest" "$work/manifest.saved"
trap 'if [ -f "$work/manifest.saved" ]; then cp "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

page=$build_dir/skeldarn.1
grep -q "^\.TH SKELDARN 1 [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] \"skeldarn $(sed -n 's/^project(skeldarn VERSION \([^ ]*\).*/\1/p' "$source_dir/CMakeLists.txt")\"" "$page" ||
  fail "the manual page's date or version is not the project's: $(head -n 1 "$page")"
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
man -l "$page" >/dev/null 2>"$work/man.err"
[ ! -s "$work/man.err" ] || fail "$(cat "$work/man.err")"
if command -v mandoc >/dev/null; then
  lint=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc -Tlint: $lint"
  echo "mandoc -Tlint: clean"
fi
# No file name is broken across lines by a hyphen, at any width.
for width in 40 50 60 70 80; do
  if MANWIDTH=$width man -l "$page" 2>/dev/null | grep -E '(SKELDARN|skeldarn|VORNE|examples)[^ ]*[-‐]$' >"$work/broken"; then
    fail "a name is hyphenated at a line break at width $width: $(cat "$work/broken")"
  fi
done

examples=(skeldarn@.service skeldarn@.timer skeldarn-failure@.service skeldarn.cron skeldarn.logrotate)
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed=(bin/skeldarn share/man/man1/skeldarn.1.gz share/doc/skeldarn/changelog.gz share/doc/skeldarn/copyright)
for example in "${examples[@]}"; do installed+=("share/doc/skeldarn/examples/$example"); done
for file in "${installed[@]}"; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
shipped=$prefix/share/doc/skeldarn/examples
! grep -l '@bindir@' "$shipped"/* || fail "an example still holds a placeholder"

# The README's uninstall: the manifest names every file installed.
cp -r "$prefix" "$work/uninstalled"
sed "s|^$prefix/|$work/uninstalled/|" "$build_dir/install_manifest.txt" | xargs rm
left=$(find "$work/uninstalled" -type f)
[ -z "$left" ] || fail "install_manifest.txt misses: $left"
# --strip installs a binary without symbols.
cmake --install "$build_dir" --prefix "$work/stripped" --strip >/dev/null
symbols=$(nm "$work/stripped/bin/skeldarn" 2>/dev/null) || fail "nm cannot read the stripped binary"
[ -z "$symbols" ] || fail "cmake --install --strip left symbols in the binary"

(cd "$build_dir" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${installed[@]}"; do
  grep -q " ./usr/$file\$" <<<"$contents" || fail "the package lacks /usr/$file"
done
dpkg-deb -x "$deb" "$work/deb"
grep -qx 'ExecStart=/usr/bin/skeldarn --exit-status' "$work/deb/usr/share/doc/skeldarn/examples/skeldarn@.service" ||
  fail "the package's service does not start /usr/bin/skeldarn --exit-status"
grep -q ' /usr/bin/skeldarn --exit-status' "$work/deb/usr/share/doc/skeldarn/examples/skeldarn.cron" ||
  fail "the package's cron line does not name /usr/bin/skeldarn"
dpkg-deb -f "$deb" Package Depends Maintainer

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
# Errors and warnings fail; informational tags do not count.
report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"
# Nor the informational tags of a binary built without hardening.
informational=$(lintian -I "$deb" 2>&1 | grep -E 'hardening-|binary-has-unneeded-section' || true)
[ -z "$informational" ] || fail "lintian: $informational"
echo "lintian: no error, no warning"

# A job folder for the examples: a run there makes one addition.
job=$work/job
make_job() {
  rm -rf "$job"
  mkdir -p "$job"
  printf 'SOURCE.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n' >"$job/SKELDARN.CFG"
  printf 'x,abc\r\n' >"$job/SOURCE.TXT"
  printf 'abc\r\n' >"$job/SKELDARN.DAT"
}
record53=$(printf 'Error  53  on line  0 \r')

# systemd: the units, as instances for the job's folder, verified as systemd
# would load them (it need not be running: verify reads the files alone).
if command -v systemd-analyze >/dev/null && command -v systemd-escape >/dev/null; then
  make_job
  instance=$(systemd-escape --path "$job")
  mkdir "$work/units"
  for unit in skeldarn@.service skeldarn@.timer skeldarn-failure@.service; do
    cp "$shipped/$unit" "$work/units/${unit/@./@$instance.}"
  done
  (cd "$work/units" && systemd-analyze verify --man=no ./*) >"$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
  [ ! -s "$work/verify" ] || fail "systemd-analyze verify warns: $(cat "$work/verify")"
  grep -qx 'WorkingDirectory=%f' "$shipped/skeldarn@.service" || fail "the service does not run in the instance's folder"
  hook=$(sed -n 's/^OnFailure=\(.*\)@%i\.service$/\1/p' "$shipped/skeldarn@.service")
  [ -n "$hook" ] && [ -f "$shipped/$hook@.service" ] || fail "the service's OnFailure= hook is not among the examples"
  [ "$(systemd-escape --unescape --path "$instance")" = "$job" ] || fail "the instance does not name the folder"
  echo "systemd-analyze verify: the units are clean"
else
  echo "systemd-analyze is not installed: the units are not verified"
fi

# cron: the line's command, for the job's folder, under cron's own PATH.
command_of() { sed -n '/^[0-9*]/{s/^\([^ ]* \)\{5\}//;p}' "$shipped/skeldarn.cron" | sed "s|/srv/members|$job|g"; }
make_job
out=$(env -i PATH=/usr/bin:/bin HOME="$work" /bin/sh -c "$(command_of)" 2>&1) || fail "the cron line failed on a good job: $out"
[ -z "$out" ] || fail "the cron line printed on a good job (cron would mail it): $out"
[ "$(cat "$job/TARGET.LST")" = "abc"$'\r' ] || fail "the cron line's run made no addition"
rm "$job/SKELDARN.CFG"
# cron mails what a job prints, whatever its exit status.
out=$(env -i PATH=/usr/bin:/bin HOME="$work" /bin/sh -c "$(command_of)" 2>&1) || true
[ "$out" = "$record53" ] || fail "the cron line printed \"$out\" on a failing job, not its record"
echo "cron: the line runs under cron's PATH, silent on a good job, the record on a failed one"

# logrotate: the snippet for the job's folder, rotated by force; the next
# runs create each file anew and no record is lost.
command -v logrotate >/dev/null || fail "logrotate is not installed (scripts/install-deps installs it)"
make_job
sed "s|/srv/members|$job|g" "$shipped/skeldarn.logrotate" >"$work/logrotate.conf"
! grep -qE '^[[:space:]]*copytruncate' "$work/logrotate.conf" || fail "the snippet rotates with copytruncate, which loses records"
debug=$(logrotate -d -s "$work/logrotate.state" "$work/logrotate.conf" 2>&1) || fail "logrotate -d: $debug"
! grep -qi 'error' <<<"$debug" || fail "logrotate -d: $debug"
grep -q "considering log $job/ACTIVITY.LOG" <<<"$debug" && grep -q "considering log $job/SKELDARN.ERR" <<<"$debug" ||
  fail "logrotate does not consider both files: $debug"
run_job() { (cd "$job" && "$prefix/bin/skeldarn" </dev/null); }
fail_job() { mv "$job/SKELDARN.DAT" "$job/away"; run_job; mv "$job/away" "$job/SKELDARN.DAT"; }
run_job; run_job; fail_job
logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" || fail "logrotate could not rotate"
[ ! -e "$job/ACTIVITY.LOG" ] && [ ! -e "$job/SKELDARN.ERR" ] || fail "logrotate left the files in place"
[ -f "$job/ACTIVITY.LOG.1" ] && [ -f "$job/SKELDARN.ERR.1" ] || fail "logrotate did not keep the old files"
run_job; fail_job; fail_job
[ "$(wc -l <"$job/ACTIVITY.LOG.1") $(wc -l <"$job/ACTIVITY.LOG")" = "2 1" ] || fail "the activity log lost a record"
[ "$(wc -l <"$job/SKELDARN.ERR.1") $(wc -l <"$job/SKELDARN.ERR")" = "1 2" ] || fail "SKELDARN.ERR lost a record"
[ "$(cat "$job/SKELDARN.ERR" "$job/SKELDARN.ERR.1" | sort -u)" = "$record53" ] || fail "SKELDARN.ERR holds other records"
grep -c '^abc has been added to VORNE.DAT on ' "$job/ACTIVITY.LOG" "$job/ACTIVITY.LOG.1" | grep -qv ':0$' ||
  fail "the activity lines are not the run's"
echo "logrotate: the snippet is clean; runs after a rotation create the files anew and lose no record"
