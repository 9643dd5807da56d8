#!/usr/bin/env bash
# The program installs like any Linux tool: cmake --install and a Debian
# package both put the binary, its manual page and its changelog and
# copyright in place, the manual page renders without a warning, and lintian
# finds neither an error nor a warning in the package.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

warnings=$(groff -man -Tutf8 -ww -z "$source_dir/man/skeldarn.1" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings"; exit 1; }
man -l "$source_dir/man/skeldarn.1" >/dev/null 2>"$work/man.err"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; exit 1; }

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
installed=(bin/skeldarn share/man/man1/skeldarn.1.gz share/doc/skeldarn/changelog.gz share/doc/skeldarn/copyright)
for file in "${installed[@]}"; do
  [ -f "$work/prefix/$file" ] || { echo "cmake --install did not install $file"; exit 1; }
done

(cd "$build_dir" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${installed[@]}"; do
  grep -q " ./usr/$file\$" <<<"$contents" || { echo "the package lacks /usr/$file"; exit 1; }
done
dpkg-deb -f "$deb" Package Depends Maintainer

command -v lintian >/dev/null || { echo "lintian is not installed (scripts/install-deps installs it)"; exit 1; }
# Errors and warnings fail; informational tags do not count.
report=$(lintian --fail-on error,warning "$deb" 2>&1) || { echo "lintian: $report"; exit 1; }
# Nor the informational tags of a binary built without hardening.
informational=$(lintian -I "$deb" 2>&1 | grep -E 'hardening-|binary-has-unneeded-section' || true)
[ -z "$informational" ] || { echo "lintian: $informational"; exit 1; }
echo "lintian: no error, no warning"
