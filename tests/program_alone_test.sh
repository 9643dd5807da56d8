#!/usr/bin/env bash
# The README's install line on a machine without the test libraries: with
# GoogleTest and Google Benchmark hidden, the program still configures,
# builds (warnings not turned into errors) and installs, and no test, fuzz
# target or benchmark is built.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null

for file in bin/skeldarn share/man/man1/skeldarn.1.gz share/doc/skeldarn/changelog.gz share/doc/skeldarn/copyright; do
  [ -f "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
"$work/prefix/bin/skeldarn" --version
built=$(find "$work/build" -maxdepth 3 -type f -perm -u+x \( -name '*_tests' -o -name '*_fuzz*' -o -name '*_bench' \))
[ -z "$built" ] || { echo "built without being asked: $built"; exit 1; }
if grep -rq -- '-Werror' "$work/build/CMakeFiles" --include=flags.make; then
  echo "-Werror is on in a user's build"
  exit 1
fi
echo "the program alone builds and installs"
