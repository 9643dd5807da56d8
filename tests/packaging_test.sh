#!/usr/bin/env bash
# The program installs like any Linux tool: cmake --install and a Debian
# package both put the binary and its manual page in place, and the manual
# page renders without a warning.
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
for file in bin/skeldarn share/man/man1/skeldarn.1; do
  [ -f "$work/prefix/$file" ] || { echo "cmake --install did not install $file"; exit 1; }
done

(cd "$build_dir" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/skeldarn ./usr/share/man/man1/skeldarn.1; do
  grep -q " $file\$" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
dpkg-deb -f "$deb" Package Depends
