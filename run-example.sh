#!/usr/bin/env bash
# Builds the program and runs it on the bundled example, in a scratch copy,
# then shows the files the run wrote (line ends shown as ^M$).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target skeldarn -j "$(nproc)" >/dev/null
scratch=scratch/example
rm -rf "$scratch"
mkdir -p "$scratch"
cp example/* "$scratch"/
(cd "$scratch" && ../../build/skeldarn </dev/null)
echo "exit status: $?   files in $scratch:"
for file in "$scratch"/*; do
  case "$(basename "$file")" in SKELDARN.CFG|SKELDARN.DAT|source.txt) continue ;; esac
  echo "--- $(basename "$file")"
  cat -A "$file"
done
