#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.c' '*.h' '*.cpp')
if ! clang-format --dry-run -Werror $files; then
  echo "Some sources are not formatted. Run: clang-format -i \$(git ls-files '*.c' '*.h' '*.cpp')" >&2
  exit 1
fi
