#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build, and one with AddressSanitizer and UndefinedBehaviorSanitizer. Last,
# the fuzz targets are built with clang and each runs for a bounded time, and
# the Windows build is cross-built and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
jobs=$(nproc)
for variant in normal sanitize; do
  dir=build
  # Everything on, and warnings are errors here (never in a user's build).
  flags=(-DCMAKE_BUILD_TYPE=Release -DSKELDARN_WERROR=ON -DSKELDARN_TESTS=ON -DSKELDARN_BENCH=ON)
  if [ "$variant" = sanitize ]; then
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKELDARN_SANITIZE=ON -DSKELDARN_WERROR=ON -DSKELDARN_TESTS=ON -DSKELDARN_BENCH=ON)
  fi
  echo "== $variant build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
echo "== fuzz build"
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKELDARN_FUZZ=ON -DSKELDARN_WERROR=ON -DSKELDARN_FUZZ_SECONDS=30 >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
echo "== windows build"
scripts/windows-stage build
