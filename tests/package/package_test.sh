#!/usr/bin/env bash
# The Debian package, as a user gets it: built from this build tree, then looked at and unpacked
# into a throw-away root whose programs must run from there.
#   package_test.sh build|contents|unpacked|man|desktop|lintian <build dir> <work dir> <version> <source dir>
set -euo pipefail
step=$1 build=$2 work=$3 version=$4 source=$5
deb=$work/skitterun_${version}_amd64.deb
root=$work/root
skip=77

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  command -v "$1" >/dev/null || { echo "$1 is not installed (scripts/install-deps.sh installs it): skipped"; exit $skip; }
}
# The program with no display: what runs here must not need one.
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}

case $step in
build)
  rm -rf "$work"
  mkdir -p "$work"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
  [ -f "$deb" ] || fail "no $deb; cpack wrote: $(ls "$work")"
  dpkg-deb -x "$deb" "$root"
  ;;

contents)
  diff -u "$source/tests/package/files.txt" <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort) ||
    fail "the package's files differ from tests/package/files.txt (- expected, + packaged)"
  # Root's files, programs executable, nothing else.
  dpkg-deb -c "$deb" | awk '
    $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
    $1 ~ /^-/ && $6 ~ /^\.\/usr\/(bin|libexec)\// && $1 != "-rwxr-xr-x" { print $1 ": " $6; bad = 1 }
    $1 ~ /^-/ && $6 !~ /^\.\/usr\/(bin|libexec)\// && $1 != "-rw-r--r--" { print $1 ": " $6; bad = 1 }
    $1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1 ": " $6; bad = 1 }
    END { exit bad }' || fail "owners or modes"

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = skitterun ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
  [ "$(field Recommends)" = fonts-liberation ] || fail "Recommends: $(field Recommends)"
  # Computed by dpkg-shlibdeps from what the programs and brains link: each with its lowest version.
  depends=$(field Depends)
  names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ ]+).*/\1/' | sort | tr '\n' ' ')
  [ "$names" = "libc6 libdw1 libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 libseccomp2 libstdc++6 " ] ||
    fail "Depends names $names: $depends"
  tr ',' '\n' <<<"$depends" | grep -qv '(>= ' && fail "a dependency without a version: $depends"

  # A new version needs its own changelog entry and AppStream release.
  zcat "$root/usr/share/doc/skitterun/changelog.gz" | head -1 | grep -qF "skitterun ($version)" ||
    fail "changelog does not start at $version"
  grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/org.skitterun.BrainLaboratory.metainfo.xml" ||
    fail "metainfo has no release $version"
  ;;

unpacked)
  bin=$root/usr/bin
  out=$(headless "$bin/skitterun" --version) || fail "skitterun --version: status $?"
  [ "$out" = "skitterun $version" ] || fail "skitterun --version: $out"
  out=$(headless "$bin/skitterun-race" --version) || fail "skitterun-race --version: status $?"
  [ "$out" = "skitterun-race $version" ] || fail "skitterun-race --version: $out"

  # The brains come from the unpacked brains folder, found from the program's own place.
  status=0
  check=$(headless "$bin/skitterun-race" --check) || status=$?
  [ $status -eq 0 ] || { echo "$check"; fail "--check: status $status"; }
  for slot in Black Maroon Red Green Blue Fuchsia; do
    grep -qF "$root/usr/lib/skitterun/brains/$slot.so" <<<"$check" || { echo "$check"; fail "--check: $slot"; }
  done
  grep -qx "all six brains are usable" <<<"$check" || { echo "$check"; fail "--check"; }

  race=$(headless "$bin/skitterun-race" --generate 1 --seed 1 --jobs 1 --format csv --quiet) ||
    fail "one race: status $?"
  [ "$(wc -l <<<"$race")" -eq 7 ] || { echo "$race"; fail "one race: not six rows"; }
  [ "$(tail -n +2 <<<"$race" | cut -d, -f6 | sort -u)" = true ] || { echo "$race"; fail "an ant did not arrive"; }

  # The window binds its six brains in hosts from the unpacked libexec and stays up; one that
  # cannot start says so and ends at once.
  status=0
  QT_QPA_PLATFORM=offscreen timeout 3 "$bin/skitterun" 2>"$work/window.err" || status=$?
  [ $status -eq 124 ] || { cat "$work/window.err"; fail "the window ended with status $status"; }

  # Completion offers the options --help lists, and each density.
  completion=$root/usr/share/bash-completion/completions/skitterun-race
  complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _skitterun_race
             printf "%s\n" "${COMPREPLY[@]}"' - "$completion" "$@"
  }
  offered=$(complete_words skitterun-race -- | sort)
  listed=$(headless "$bin/skitterun-race" --help | sed -nE 's/^  (--[a-z-]+).*/\1/p' | sort)
  [ "$offered" = "$listed" ] || fail "completion offers $(echo $offered), --help lists $(echo $listed)"
  [ "$(complete_words skitterun-race --density '' | wc -l)" -eq 12 ] || fail "densities"
  [ "$(complete_words skitterun-race --density 'Opt')" = "Optimal Density" ] || fail "a density label"
  ;;

man)
  need man
  need groff
  for page in skitterun skitterun-race; do
    found=$(MANPATH=$root/usr/share/man man -w "$page") || fail "man -w $page"
    [ "$found" = "$root/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $found"
    warnings=$(zcat "$found" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
  ;;

desktop)
  # Each hicolor icon has the size of its folder (the PNG header's width and height).
  for icon in "$root"/usr/share/icons/hicolor/*/apps/skitterun.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
    actual="$((w1 << 24 | w2 << 16 | w3 << 8 | w4))x$((h1 << 24 | h2 << 16 | h3 << 8 | h4))"
    [ "$actual" = "$size" ] || fail "$icon is $actual"
  done
  need desktop-file-validate
  need appstreamcli
  # Hints too: a menu shows an entry with two main categories twice.
  report=$(desktop-file-validate "$root/usr/share/applications/skitterun.desktop" 2>&1) ||
    { echo "$report"; fail "desktop-file-validate"; }
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.skitterun.BrainLaboratory.metainfo.xml" ||
    fail "appstreamcli validate"
  ;;

lintian)
  need lintian
  report=$(lintian --no-tag-display-limit "$deb" 2>&1) || true
  echo "$report"
  ! grep -q '^E: ' <<<"$report" || fail "lintian errors"
  ;;
esac
