#!/usr/bin/env bash
# The program installs like any Linux tool: cmake --install and a Debian
# package both put the binary, its manual page, its changelog and copyright
# and the job's set-up examples in place; the manual page renders without a
# warning and is clean for mandoc; lintian finds neither an error nor a
# warning in the package; the README's two uninstalls each remove their
# own install and leave the other's; the sample job runs where the README
# copies it; and each example does what it says, checked with the tool
# that reads it.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
# The installs below write the build folder's install_manifest.txt, which
# the README's uninstall reads: a user's own is put back as it was.
manifest=$build_dir/install_manifest.txt
[ ! -f "$manifest" ] || cp "$manifest" "$work/manifest.saved"
# lintian, read in the background below, is stopped by its id when the
# test ends before it was heard.
lintian_run=""
trap '[ -z "$lintian_run" ] || { kill "$lintian_run"; wait "$lintian_run"; } 2>/dev/null
  if [ -f "$work/manifest.saved" ]; then cp "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT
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
installed=(bin/skeldarn share/man/man1/skeldarn.1.gz share/doc/skeldarn/changelog.gz share/doc/skeldarn/copyright
  lib/sysusers.d/skeldarn.conf)
for example in "${examples[@]}"; do installed+=("share/doc/skeldarn/examples/$example"); done
# A job folder to start from: the bundled example.
job_files=(SKELDARN.CFG SKELDARN.DAT source.txt)
for file in "${job_files[@]}"; do installed+=("share/doc/skeldarn/examples/job/$file"); done
for file in "${installed[@]}"; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
shipped=$prefix/share/doc/skeldarn/examples
! grep -rl '@bindir@' "$shipped" || fail "an example still holds a placeholder"
for file in "${job_files[@]}"; do
  cmp -s "$source_dir/example/$file" "$shipped/job/$file" || fail "cmake --install changed the example's $file"
done

# The README's uninstall: the manifest names every file installed.
cp -r "$prefix" "$work/uninstalled"
sed "s|^$prefix/|$work/uninstalled/|" "$build_dir/install_manifest.txt" | xargs rm
left=$(find "$work/uninstalled" -type f)
[ -z "$left" ] || fail "install_manifest.txt misses: $left"
# --strip installs a binary without symbols.
cmake --install "$build_dir" --prefix "$work/stripped" --strip >/dev/null
symbols=$(nm "$work/stripped/bin/skeldarn" 2>/dev/null) || fail "nm cannot read the stripped binary"
[ -z "$symbols" ] || fail "cmake --install --strip left symbols in the binary"

# The README's two installs side by side, in its order, each in a scratch
# root as if it were /: cmake --install to the build's prefix, then the
# package built in the same build folder and installed with dpkg.
sides=$work/sides
DESTDIR=$sides/local-removed cmake --install "$build_dir" >/dev/null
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

# The README's uninstalls, each after both installs: removing the files
# install_manifest.txt names leaves the package whole, and removing the
# package leaves every file of the cmake --install copy.
local_files=$work/local.files
cp "$build_dir/install_manifest.txt" "$local_files"
! grep -x '/usr/bin/skeldarn' "$local_files" || fail "after cpack, install_manifest.txt names the package's files"
local_program=$(grep '/bin/skeldarn$' "$local_files") || fail "install_manifest.txt names no program"
mkdir -p "$sides/local-removed/etc" "$sides"/local-removed/var/lib/dpkg/{info,updates,triggers}
: >"$sides/local-removed/var/lib/dpkg/status"
cp -a "$sides/local-removed" "$sides/package-removed"
# dpkg as in a chroot, with the log of the root too, so that the machine's
# own /var/log/dpkg.log is not told of it.
dpkg_in() { local root=$1; shift; dpkg --root="$root" --log="$root/dpkg.log" --force-script-chrootless --force-not-root "$@"; }
# Not root, dpkg unpacks alone: the postinst's user needs root.
if [ "$(id -u)" -eq 0 ]; then dpkg_install=(-i); else dpkg_install=(--unpack); fi
for side in local-removed package-removed; do
  root=$sides/$side
  said=$(dpkg_in "$root" --force-depends "${dpkg_install[@]}" "$deb" 2>&1) ||
    fail "dpkg -i in a scratch root: $said"
done
root=$sides/local-removed
sed "s|^|$root|" "$local_files" | xargs rm
while read -r file; do
  [ ! -e "$root$file" ] || fail "the README's uninstall left $file"
done <"$local_files"
changed=$(dpkg_in "$root" -V skeldarn 2>&1) || fail "dpkg -V: $changed"
[ -z "$changed" ] || fail "the README's uninstall of the cmake --install copy changed the package's files: $changed"
"$root/usr/bin/skeldarn" --version >/dev/null || fail "the package's program does not run after the other's uninstall"
root=$sides/package-removed
cp -a "$root" "$sides/both"
said=$(dpkg_in "$root" -r skeldarn 2>&1) || fail "dpkg -r: $said"
[ ! -e "$root/usr/bin/skeldarn" ] || fail "dpkg -r left /usr/bin/skeldarn"
while read -r file; do
  cmp -s "$sides/both$file" "$root$file" || fail "dpkg -r removed or changed $file of the cmake --install copy"
done <"$local_files"
"$root$local_program" --version >/dev/null || fail "the cmake --install copy does not run after the package's uninstall"
echo "uninstall: each of the README's two removes its own files and leaves the other's"

# The sample job as the package ships it: the example's bytes, and a run in
# a copy of it, made as the README says, makes the example's two additions.
packaged_job=$work/deb/usr/share/doc/skeldarn/examples/job
for file in "${job_files[@]}"; do
  cmp -s "$source_dir/example/$file" "$packaged_job/$file" || fail "the package's examples/job/$file is not the example's"
done
# The README's lines, the package's tree standing for /usr and a scratch
# folder for the home.
lines=$(sed -n '/^    mkdir -p ~\/skeldarn-job /,/^    cd ~\/skeldarn-job /s/^    //p' "$source_dir/README.md")
[ "$(wc -l <<<"$lines")" = 2 ] || fail "the README has no lines to copy the sample job: $lines"
mkdir "$work/home"
(HOME=$work/home PATH=$work/deb/usr/bin:$PATH timeout 60 sh -ec "${lines//\/usr\/share\//$work/deb/usr/share/}" </dev/null) \
  >"$work/sample.out" 2>&1 || fail "the README's lines for the sample job failed: $(cat "$work/sample.out")"
grep -q '^skeldarn --check: what a run in this folder would do' "$work/sample.out" || fail "the README's lines ran no --check: $(cat "$work/sample.out")"
sample=$work/home/skeldarn-job
[ "$(cat "$sample/TARGET.LST")" = $'Marta Olsen\r\nMarta Olsen\r' ] || fail "a run in the sample job added: $(cat -A "$sample/TARGET.LST")"
[ "$(grep -c '^Marta Olsen has been added to VORNE.DAT on ' "$sample/ACTIVITY.LOG")" = 2 ] ||
  fail "a run in the sample job logged: $(cat -A "$sample/ACTIVITY.LOG")"
echo "sample job: shipped in share/doc/skeldarn/examples/job; a run in a copy makes its two additions"

# The units' user: systemd-sysusers makes it from the installed file, as the
# README says after a cmake --install, and the package's postinst does the
# same in the tree it installs to (DPKG_ROOT); run again, it keeps the user.
job_user=$(sed -n 's/^u \([^ ]*\) .*/\1/p' "$prefix/lib/sysusers.d/skeldarn.conf")
[ "$job_user" = skeldarn ] || fail "the sysusers.d file does not make the user skeldarn: $(cat "$prefix/lib/sysusers.d/skeldarn.conf")"
dpkg-deb -f "$deb" Depends | grep -q '^systemd | systemd-sysusers' || fail "the package does not depend on a systemd-sysusers"
if [ "$(id -u)" -eq 0 ]; then
  # A system user (below 1000), with its own group, that cannot log in.
  is_job_user() {
    local name uid gid home shell
    IFS=: read -r name _ uid gid _ home shell < <(grep "^$job_user:" "$1/etc/passwd")
    [ "$name" = "$job_user" ] && [ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] &&
      grep -qx "$job_user:x:$gid:" "$1/etc/group"
  }
  mkdir -p "$work/sysroot/etc"
  made=$(systemd-sysusers --root="$work/sysroot" "$prefix/lib/sysusers.d/skeldarn.conf" 2>&1) || fail "systemd-sysusers: $made"
  is_job_user "$work/sysroot" || fail "systemd-sysusers made no system user: $(cat "$work/sysroot/etc/passwd")"
  dpkg-deb -e "$deb" "$work/control"
  mkdir "$work/deb/etc"
  made=$(DPKG_ROOT="$work/deb" sh -e "$work/control/postinst" configure 2>&1) || fail "the package's postinst: $made"
  is_job_user "$work/deb" || fail "the package's postinst made no system user: $(cat "$work/deb/etc/passwd")"
  cp "$work/deb/etc/passwd" "$work/passwd.first"
  made=$(DPKG_ROOT="$work/deb" sh -e "$work/control/postinst" configure 2>&1) || fail "the package's postinst, again: $made"
  cmp -s "$work/passwd.first" "$work/deb/etc/passwd" || fail "the package's postinst changed the user it had made"
  echo "sysusers: the package's postinst and systemd-sysusers make the system user $job_user"
else
  echo "not root: the system user is not made"
fi

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
# Errors and warnings fail; informational tags do not count, but those of a
# binary built without hardening. lintian takes seconds: it reads the
# package while the checks below go on, and is heard at the end.
timeout 300 lintian -I --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 &
lintian_run=$!
lintian_heard() {
  local heard=0
  wait "$lintian_run" || heard=$?
  lintian_run=""
  [ "$heard" -eq 0 ] || fail "lintian: $(cat "$work/lintian.out")"
  informational=$(grep -E 'hardening-|binary-has-unneeded-section' "$work/lintian.out" || true)
  [ -z "$informational" ] || fail "lintian: $informational"
  echo "lintian: no error, no warning"
}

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
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (scripts/install-deps installs it)"
make_job
instance=$(systemd-escape --path "$job")
mkdir "$work/units"
for unit in skeldarn@.service skeldarn@.timer skeldarn-failure@.service; do
  cp "$shipped/$unit" "$work/units/${unit/@./@$instance.}"
done
(cd "$work/units" && systemd-analyze verify --man=no ./*) >"$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
[ ! -s "$work/verify" ] || fail "systemd-analyze verify warns: $(cat "$work/verify")"
grep -qx 'WorkingDirectory=%f' "$shipped/skeldarn@.service" || fail "the service does not run in the instance's folder"
grep -qx 'ReadWritePaths=%f' "$shipped/skeldarn@.service" || fail "the service may not write the instance's folder"
hook=$(sed -n 's/^OnFailure=\(.*\)@%i\.service$/\1/p' "$shipped/skeldarn@.service")
[ -n "$hook" ] && [ -f "$shipped/$hook@.service" ] || fail "the service's OnFailure= hook is not among the examples"
# A missing or unmounted folder must not silence the hook as well.
grep -qx 'WorkingDirectory=-%f' "$shipped/$hook@.service" || fail "the hook fails when the job's folder is missing"
[ "$(systemd-escape --unescape --path "$instance")" = "$job" ] || fail "the instance does not name the folder"
for unit in skeldarn@.service "$hook@.service"; do
  grep -qx "User=$job_user" "$shipped/$unit" && grep -qx "Group=$job_user" "$shipped/$unit" ||
    fail "$unit does not run as the package's user $job_user"
  grep -qx 'UMask=0027' "$shipped/$unit" || fail "$unit creates files others may read"
done
echo "systemd-analyze verify: the units are clean"

# The sandbox: systemd's own rating of each service, where 2.0 or less is
# "OK" (0 is the best, 10 the worst).
scores=()
for unit in skeldarn@.service "$hook@.service"; do
  name=${unit/@./@$instance.}
  rating=$(cd "$work/units" && systemd-analyze security --offline=yes --no-pager "./$name" 2>&1) || true
  score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9][0-9.]*\) .*/\1/p' <<<"$rating")
  [ -n "$score" ] || fail "systemd-analyze security rated no exposure for $name: $rating"
  awk -v score="$score" 'BEGIN { exit !(score <= 2.0) }' ||
    fail "$name is exposed $score, more than 2.0: $(grep '✗' <<<"$rating")"
  scores+=("$unit $score")
done
echo "systemd-analyze security: exposure ${scores[*]}"

# The system calls each service's filter lets through, with its groups
# expanded: those of every SystemCallFilter= line, less those of a line that
# starts with "~".
expand_calls() {
  local name
  systemd-analyze syscall-filter --no-pager "$1" </dev/null | sed -n '2,$s/^ \+\([@a-z0-9_-]\+\)$/\1/p' |
    while read -r name; do
      case $name in @*) expand_calls "$name" ;; *) echo "$name" ;; esac
    done
}
allowed_calls() {
  local line name
  : >"$work/allowed" && : >"$work/denied"
  while read -r line; do
    case $line in
      '~'*) for name in ${line#'~'}; do expand_calls "$name"; done >>"$work/denied" ;;
      *) for name in $line; do expand_calls "$name"; done >>"$work/allowed" ;;
    esac
  done < <(sed -n 's/^SystemCallFilter=//p' "$1")
  comm -23 <(sort -u "$work/allowed") <(sort -u "$work/denied")
}
# Each call a traced process made that the filter would refuse (systemd
# would kill the process for it).
refused_calls() {
  grep -hoE '^[0-9]+ +[a-z_0-9]+\(' "$2" | sed 's/^[0-9]* *//; s/($//' | sort -u | comm -23 - "$1"
}
allowed_calls "$shipped/skeldarn@.service" >"$work/service.calls"
allowed_calls "$shipped/$hook@.service" >"$work/hook.calls"
[ -s "$work/service.calls" ] && [ -s "$work/hook.calls" ] || fail "a service's system-call filter lets nothing through"
# The runs the service makes, traced: additions, a wait for another
# process's lock on the target list, a recorded error, and a fatal report.
traced() {
  local status=0
  (cd "$job" && timeout 60 strace -f -y -qq -o "$work/trace.$1" "$prefix/bin/skeldarn" --exit-status </dev/null >/dev/null 2>&1) || status=$?
  [ "$status" = "$2" ] || fail "the traced $1 run exited with $status, not $2"
}
make_job
traced good 0
[ "$(cat "$job/TARGET.LST")" = "abc"$'\r' ] || fail "the traced run made no addition"
make_job
: >"$job/TARGET.LST"
timeout 60 python3 - "$job/TARGET.LST" "$work/trace.wait" "$job" "$prefix/bin/skeldarn" <<'PYTHON' || fail "the run behind a held lock did not end"
import fcntl, subprocess, sys, time
target, trace, folder, program = sys.argv[1:]
with open(target, "a") as held:
    fcntl.lockf(held, fcntl.LOCK_EX)
    run = subprocess.Popen(["strace", "-f", "-y", "-qq", "-o", trace, program, "--exit-status"],
                           cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
run.wait(timeout=30)
PYTHON
grep -q 'F_SETLK.* = -1 E\(AGAIN\|ACCES\)' "$work/trace.wait" || fail "the traced run did not wait for the held lock"
[ "$(cat "$job/TARGET.LST")" = "abc"$'\r' ] || fail "the run behind a held lock made no addition"
make_job
rm "$job/SKELDARN.DAT"
traced failed 1
[ "$(cat "$job/SKELDARN.ERR")" = "$record53" ] || fail "the traced failing run recorded no error"
make_job
rm "$job/SKELDARN.DAT"
mkdir "$job/SKELDARN.ERR"
traced fatal 2
for trace in good wait failed fatal; do
  refused=$(refused_calls "$work/service.calls" "$work/trace.$trace")
  [ -z "$refused" ] || fail "the service's filter would kill its $trace run for: $refused"
  # It writes only in its folder (ReadWritePaths=) and to /dev/null or the
  # terminal, and opens nothing in /sys nor another process's /proc.
  written=$(grep -E '^[0-9]+ +open(at)?\(' "$work/trace.$trace" | grep -E 'O_(WRONLY|RDWR|CREAT|TRUNC|APPEND)' |
    sed -E 's/^[0-9]+ +openat\((AT_FDCWD|[0-9]+)<([^>]*)>, "([^/][^"]*)".*/\2\/\3/; s/^[0-9]+ +open(at)?\(([^,]*, )?"(\/[^"]*)".*/\3/' |
    grep -v -x -e "$job/.*" -e /dev/null -e /dev/tty || true)
  [ -z "$written" ] || fail "the service's $trace run writes outside its folder: $written"
  ! grep -E '"/(sys|proc)/' "$work/trace.$trace" | grep -vE '"/proc/(self|thread-self)/' || fail "the service's $trace run opens what ProcSubset= or /sys hides"
done
# The hook's command, as systemd runs it for this folder after that failure:
# the failed run's invocation in its environment, and a journal that holds
# what that run said on standard error (a stand-in journalctl answers for
# that invocation alone). A folder whose name the shell would act on is
# taken as it is.
make_job
rm "$job/SKELDARN.DAT"
(cd "$job" && "$prefix/bin/skeldarn" --exit-status </dev/null 2>"$work/run.said") && fail "the failed run exited with 0"
[ -s "$work/run.said" ] || fail "the failed run said nothing on standard error"
mkdir -p "$work/journal"
cat >"$work/journal/journalctl" <<JOURNAL
#!/bin/sh
for word in "\$@"; do
  [ "\$word" = "_SYSTEMD_INVOCATION_ID=6f0c1a" ] && { echo "an earlier line of the run"; cat "$work/run.said"; exit 0; }
done
exit 1
JOURNAL
chmod +x "$work/journal/journalctl"
line=$(sed -n 's/^ExecStart=//p' "$shipped/$hook@.service")
[ "$(grep -c '^ExecStart=' "$shipped/$hook@.service")" = 1 ] && [ -n "$line" ] || fail "the hook has not one ExecStart="
case "$line" in *"'"*%f*"'"*) fail "the hook's shell command holds the folder's name: $line" ;; esac
odd="$job/\$(touch $work/acted)"
mkdir -p "$odd"
eval "set -- $(sed 's/\$\$/$/g' <<<"$line")"
for ((at = 1; at <= $#; at++)); do [ "${!at}" = %f ] && set -- "${@:1:at-1}" "$odd" "${@:at+1}"; done
said=$(cd "$job" && MONITOR_INVOCATION_ID=6f0c1a MONITOR_EXIT_STATUS=1 PATH="$work/journal:$PATH" \
  timeout 60 strace -f -qq -o "$work/trace.hook" "$@" </dev/null 2>&1) || fail "the hook's command failed: $said"
[ "$said" = "skeldarn failed in $odd (exit status 1): $(cat "$work/run.said")" ] || fail "the hook said: $said"
[ ! -e "$work/acted" ] || fail "the shell acted on the folder's name"
refused=$(refused_calls "$work/hook.calls" "$work/trace.hook")
[ -z "$refused" ] || fail "the hook's filter would kill it for: $refused"
echo "systemd: the filters let the runs and the hook through; a run writes only in its folder"

# cron: the line's command, for the job's folder, under cron's own PATH.
command_of() { sed -n '/^[0-9*]/{s/^\([^ ]* \)\{5\}//;p}' "$shipped/skeldarn.cron" | sed "s|/srv/members|$job|g"; }
make_job
# Even where cron's own umask lets everyone write, the files it creates are
# the job user's and its group's to read alone.
out=$(umask 0 && env -i PATH=/usr/bin:/bin HOME="$work" /bin/sh -c "$(command_of)" 2>&1) || fail "the cron line failed on a good job: $out"
[ -z "$out" ] || fail "the cron line printed on a good job (cron would mail it): $out"
[ "$(cat "$job/TARGET.LST")" = "abc"$'\r' ] || fail "the cron line's run made no addition"
modes=$(stat -c %a "$job/TARGET.LST" "$job/ACTIVITY.LOG" | sort -u)
[ "$modes" = 640 ] || fail "the cron line's run created its files with modes $modes, not 640"
rm "$job/SKELDARN.CFG"
# cron mails what a job prints, whatever its exit status.
out=$(env -i PATH=/usr/bin:/bin HOME="$work" /bin/sh -c "$(command_of)" 2>&1) || true
# The run says its failure on standard error: cron mails that line.
said53="skeldarn: recorded in SKELDARN.ERR: ${record53%$'\r'}: file not found: SKELDARN.CFG"
[ "$out" = "$said53" ] || fail "the cron line printed \"$out\" on a failing job, not the run's words"
echo "cron: the line runs under cron's PATH with umask 027, silent on a good job, the run's words on a failed one"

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
lintian_heard
