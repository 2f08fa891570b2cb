#!/usr/bin/env bash
# The Debian packages, built by dpkg-buildpackage -b from a copy of this checkout's files (committed
# or not, but nothing ignored) in OUT/skitterun-VERSION, so that the .deb, .buildinfo and .changes
# files land in OUT. The file times and the manual pages' date are the last commit's.
#   build-package.sh [OUT]    (default build/package; JOBS: parallel build jobs)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$source/build/package}")
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

tree=$out/skitterun-$version
rm -rf "$out"
mkdir -p "$tree"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$tree"
else
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

export DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}"
if ! (cd "$tree" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log" >&2
  echo "dpkg-buildpackage failed: the whole log is $out/build.log" >&2
  exit 1
fi
ls "$out"/*.deb
