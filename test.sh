#!/usr/bin/env bash
# The test command. With no argument it runs every stage; with stage names
# (any of them, in any order) only those, each after installing what it
# needs:
#   normal    a Release build with every test, the benchmarks' smoke runs
#             and the package checks
#   sanitize  the tests again with AddressSanitizer and
#             UndefinedBehaviorSanitizer, in a Debug build: unoptimized,
#             every access is checked and the build takes a third of the
#             time; the optimized code is the normal stage's
#   fuzz      the fuzz targets built with clang, each run for a bounded time
#   windows   skeldarn.exe cross-built with MinGW-w64 and tested under Wine
# Warnings are errors here (never in a user's build).
set -euo pipefail
cd "$(dirname "$0")"
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(normal sanitize fuzz windows)
for stage in "${stages[@]}"; do
  case "$stage" in
    normal | sanitize | fuzz | windows) ;;
    *) echo "usage: $0 [normal] [sanitize] [fuzz] [windows]" >&2; exit 2 ;;
  esac
done
scripts/install-deps "${stages[@]}"
jobs=$(nproc)

# Configures a build folder. CMake's warnings come on standard error; of
# its report on standard output only what it did not find is shown (a
# Python that is missing drops a test), so a configure that finds
# everything stays quiet.
configure() {
  cmake "$@" | { grep -E '^-- Could NOT find' || true; }
}

# Configures, builds and runs the tests of one build folder.
build_and_test() {
  local dir=$1
  shift
  configure -S . -B "$dir" -DSKELDARN_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs" >/dev/null
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

for stage in "${stages[@]}"; do
  echo "== $stage build"
  case "$stage" in
    normal) build_and_test build -DCMAKE_BUILD_TYPE=Release -DSKELDARN_TESTS=ON -DSKELDARN_BENCH=ON ;;
    sanitize) build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSKELDARN_SANITIZE=ON -DSKELDARN_TESTS=ON ;;
    fuzz) CXX=clang++ build_and_test build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKELDARN_FUZZ=ON -DSKELDARN_FUZZ_SECONDS=30 ;;
    windows)
      # The Linux program, to compare the two on the example: the normal
      # build's when there is one.
      [ -f build/CMakeCache.txt ] || configure -S . -B build -DCMAKE_BUILD_TYPE=Release
      cmake --build build -j "$jobs" --target skeldarn >/dev/null
      scripts/windows-stage build
      ;;
  esac
done
