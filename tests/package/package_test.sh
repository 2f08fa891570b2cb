#!/usr/bin/env bash
# The Debian packages, as a user gets them: built by dpkg-buildpackage from this checkout, then
# looked at and unpacked into a throw-away root whose programs must run from there.
#   package_test.sh STEP <build dir> <work dir> <version> <source dir>
# build and build-again make the packages (twice, in parallel, for the comparison of same-bytes);
# the other steps look at the first build.
set -euo pipefail
step=$1 build=$2 work=$3 version=$4 source=$5
first=$work/first
deb=$first/skitterun_${version}_amd64.deb
dev=$first/skitterun-dev_${version}_all.deb
root=$work/root
skip=77

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  command -v "$1" >/dev/null || { echo "$1 is not installed (scripts/install-deps.sh --package installs it): skipped"; exit $skip; }
}
# The program with no display: what runs here must not need one.
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}
# Half the cores each: the two builds run side by side, beside the rest of the suite.
package() {
  need dpkg-buildpackage
  need dh
  local jobs=$(($(nproc) / 2))
  JOBS=$((jobs > 0 ? jobs : 1)) bash "$source/scripts/build-package.sh" "$1" >/dev/null
}
# What a package holds, a line per file or link ("path -> target"), directories left out.
listing() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort
}

case $step in
build)
  package "$first"
  rm -rf "$root"
  for package in "$deb" "$dev"; do dpkg-deb -x "$package" "$root"; done
  ;;

build-again)
  package "$work/second"
  ;;

same-bytes)
  # The same commit makes the same packages, built in another folder at another time.
  for package in "$first"/*.deb; do
    again=$work/second/$(basename "$package")
    [ -f "$again" ] || fail "the second build made no $(basename "$package")"
    cmp "$package" "$again" || fail "$(basename "$package") differs between two builds"
  done
  [ "$(ls "$first"/*.deb | wc -l)" -eq 3 ] || fail "not three packages: $(ls "$first")"
  ;;

contents)
  diff -u "$source/tests/package/files.txt" <(listing "$deb") ||
    fail "skitterun's files differ from tests/package/files.txt (- expected, + packaged)"
  diff -u "$source/tests/package/files-dev.txt" <(listing "$dev") ||
    fail "skitterun-dev's files differ from tests/package/files-dev.txt (- expected, + packaged)"
  # Root's files, programs executable, nothing else.
  for package in "$deb" "$dev"; do
    dpkg-deb -c "$package" | awk '
      $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
      $1 ~ /^-/ && $6 ~ /^\.\/usr\/(bin|libexec)\// && $1 != "-rwxr-xr-x" { print $1 ": " $6; bad = 1 }
      $1 ~ /^-/ && $6 !~ /^\.\/usr\/(bin|libexec)\// && $1 != "-rw-r--r--" { print $1 ": " $6; bad = 1 }
      $1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1 ": " $6; bad = 1 }
      END { exit bad }' || fail "owners or modes in $(basename "$package")"
  done

  field() { dpkg-deb -f "$1" "$2"; }
  [ "$(field "$deb" Package)" = skitterun ] || fail "Package: $(field "$deb" Package)"
  [ "$(field "$deb" Version)" = "$version" ] || fail "Version: $(field "$deb" Version)"
  [ "$(field "$deb" Architecture)" = amd64 ] || fail "Architecture: $(field "$deb" Architecture)"
  [ "$(field "$deb" Recommends)" = fonts-liberation ] || fail "Recommends: $(field "$deb" Recommends)"
  # Computed by dpkg-shlibdeps from what the programs and brains link: each with its lowest version.
  depends=$(field "$deb" Depends)
  names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ ]+).*/\1/' | sort | tr '\n' ' ')
  [ "$names" = "libc6 libdw1 libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 libseccomp2 libstdc++6 " ] ||
    fail "Depends names $names: $depends"
  tr ',' '\n' <<<"$depends" | grep -qv '(>= ' && fail "a dependency without a version: $depends"
  # The kit is the same for every architecture, and goes with the programs that race its brains.
  [ "$(field "$dev" Package)" = skitterun-dev ] || fail "Package: $(field "$dev" Package)"
  [ "$(field "$dev" Architecture)" = all ] || fail "skitterun-dev Architecture: $(field "$dev" Architecture)"
  [ "$(field "$dev" Depends)" = "skitterun (>= $version)" ] || fail "skitterun-dev Depends: $(field "$dev" Depends)"
  [ "$(dpkg-deb -f "$first/skitterun-dbgsym_${version}_amd64.deb" Depends)" = "skitterun (= $version)" ] ||
    fail "no debug symbols for this skitterun"

  # A new version needs its own changelog entry and AppStream release.
  zcat "$root/usr/share/doc/skitterun/changelog.gz" | head -1 | grep -qF "skitterun ($version)" ||
    fail "changelog does not start at $version"
  grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/org.skitterun.BrainLaboratory.metainfo.xml" ||
    fail "metainfo has no release $version"
  grep -qx "License: Expat" "$root/usr/share/doc/skitterun/copyright" || fail "copyright: no Expat licence"

  # Configured for /usr: no other prefix in any file, and Debian's hardening in every program.
  found=$(grep -rl /usr/local "$root" || true)
  [ -z "$found" ] || fail "/usr/local in $found"
  for program in "$root"/usr/bin/* "$root"/usr/libexec/skitterun/*; do
    flags=$(readelf -d "$program")
    grep -q 'BIND_NOW' <<<"$flags" || fail "$program is not linked with -z now"
    grep -q GNU_RELRO <<<"$(readelf -lW "$program")" || fail "$program has no RELRO"
    grep -q 'DYN (' <<<"$(readelf -h "$program")" || fail "$program is not position independent"
    grep -q '__[a-z]*_chk' <<<"$(readelf -sW --dyn-syms "$program")" ||
      fail "$program is not built with _FORTIFY_SOURCE"
  done
  ;;

unpacked)
  bin=$root/usr/bin
  installed=$root/usr/lib/skitterun/brains
  # The user's own folder of this test, empty unless a case fills it.
  export XDG_DATA_HOME=$work/data
  rm -rf "$XDG_DATA_HOME"
  out=$(headless "$bin/skitterun" --version) || fail "skitterun --version: status $?"
  [ "$out" = "skitterun $version" ] || fail "skitterun --version: $out"
  out=$(headless "$bin/skitterun-race" --version) || fail "skitterun-race --version: status $?"
  [ "$out" = "skitterun-race $version" ] || fail "skitterun-race --version: $out"

  # The brains come from the unpacked brains folder, found from the program's own place.
  status=0
  check=$(headless "$bin/skitterun-race" --check) || status=$?
  [ $status -eq 0 ] || { echo "$check"; fail "--check: status $status"; }
  for slot in Black Maroon Red Green Blue Fuchsia; do
    grep -qF "$installed/$slot.so" <<<"$check" || { echo "$check"; fail "--check: $slot"; }
  done
  grep -qx "all six brains are usable" <<<"$check" || { echo "$check"; fail "--check"; }
  grep -qF "looked in: $XDG_DATA_HOME/skitterun/brains $installed" <<<"$check" ||
    { echo "$check"; fail "an installed runner looks in bin/ or not in the user's folder"; }

  race=$(headless "$bin/skitterun-race" --generate 1 --seed 1 --jobs 1 --format csv --quiet) ||
    fail "one race: status $?"
  [ "$(wc -l <<<"$race")" -eq 7 ] || { echo "$race"; fail "one race: not six rows"; }
  [ "$(tail -n +2 <<<"$race" | cut -d, -f6 | sort -u)" = true ] || { echo "$race"; fail "an ant did not arrive"; }

  # The window binds its six brains in hosts from the unpacked libexec and stays up; one that
  # cannot start says so and ends at once.
  status=0
  QT_QPA_PLATFORM=offscreen timeout 3 "$bin/skitterun" 2>"$work/window.err" || status=$?
  [ $status -eq 124 ] || { cat "$work/window.err"; fail "the window ended with status $status"; }
  # Without a display: one line and status 1, where Qt would abort.
  status=0
  said=$(headless "$bin/skitterun" 2>&1) || status=$?
  [ $status -eq 1 ] || fail "the window without a display: status $status"
  [ "$said" = "skitterun: cannot open a display (DISPLAY is not set); skitterun-race races without a window" ] ||
    fail "the window without a display said: $said"

  # Completion offers the options --help lists, and each density.
  completion=$root/usr/share/bash-completion/completions/skitterun-race
  complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _skitterun_race
             printf "%s\n" "${COMPREPLY[@]}"' - "$completion" "$@"
  }
  offered=$(complete_words skitterun-race -- | sort)
  listed=$(headless "$bin/skitterun-race" --help | sed -nE 's/^  (-[a-z], )?(--[a-z-]+).*/\2/p' | sort)
  [ "$offered" = "$listed" ] || fail "completion offers $(echo $offered), --help lists $(echo $listed)"
  [ "$(complete_words skitterun-race --density '' | wc -l)" -eq 12 ] || fail "densities"
  [ "$(complete_words skitterun-race --density 'Opt')" = "Optimal Density" ] || fail "a density label"
  ;;

lookup)
  # Each slot file from the first folder that has it: --brains, the user's own folder, beside the
  # program, the installed folder. A copy of the runner outside a bin/ looks beside itself, and
  # the installed folder is <its folder>/../lib/skitterun/brains.
  tree=$work/lookup
  rm -rf "$tree"
  mkdir -p "$tree/mine" "$tree/data/skitterun/brains" "$tree/tools" "$tree/lib/skitterun"
  cp "$root/usr/bin/skitterun-race" "$tree/tools/"
  ln -s "$root/usr/lib/skitterun/brains" "$tree/lib/skitterun/brains"
  samples=$root/usr/lib/skitterun/brains
  cp "$samples/Jitterer.so" "$tree/mine/Black.so"
  cp "$samples/CoinTosser.so" "$tree/data/skitterun/brains/Maroon.so"
  cp "$samples/RightHand.so" "$tree/tools/Red.so"
  # Shadowed: --brains comes before the user's folder and beside, the user's folder before beside.
  cp "$samples/Mapper.so" "$tree/tools/Black.so"
  cp "$samples/Mapper.so" "$tree/data/skitterun/brains/Black.so"
  cp "$samples/Mapper.so" "$tree/tools/Maroon.so"
  status=0
  check=$(XDG_DATA_HOME=$tree/data headless "$tree/tools/skitterun-race" --brains "$tree/mine" --check) || status=$?
  [ $status -eq 0 ] || { echo "$check"; fail "--check: status $status"; }
  while read -r slot file name; do
    row=$(awk -v slot="$slot" '$1 == slot' <<<"$check" | tr -s ' ' | sed 's/^ //')
    [ "$row" = "$slot $file resolved $name" ] || { echo "$check"; fail "slot $slot: $row, not $file ($name)"; }
  done <<EOF_TABLE
1 $tree/mine/Black.so Jitterer
2 $tree/data/skitterun/brains/Maroon.so Coin Tosser
3 $tree/tools/Red.so Right Hand
4 $tree/lib/skitterun/brains/Green.so Right Hand
EOF_TABLE
  grep -qF "looked in: $tree/mine $tree/data/skitterun/brains $tree/tools $tree/lib/skitterun/brains" <<<"$check" ||
    { echo "$check"; fail "the folders looked in, in order"; }

  # The installed runner never takes a slot file from bin/, but does from the user's folder.
  mkdir -p "$tree/home/.local/share/skitterun/brains"
  cp "$samples/Jitterer.so" "$tree/home/.local/share/skitterun/brains/Red.so"
  cp "$samples/Jitterer.so" "$root/usr/bin/Green.so"
  check=$(HOME=$tree/home headless env -u XDG_DATA_HOME "$root/usr/bin/skitterun-race" --check) ||
    { rm "$root/usr/bin/Green.so"; echo "$check"; fail "--check with a user folder"; }
  rm "$root/usr/bin/Green.so"
  grep -qF "$tree/home/.local/share/skitterun/brains/Red.so" <<<"$check" || { echo "$check"; fail "the user's own Red.so"; }
  grep -qF "$samples/Green.so" <<<"$check" || { echo "$check"; fail "a Green.so from bin/"; }
  ;;

kit)
  # skitterun-dev as an author uses it: the examples copied out and built out of tree, with CMake
  # and with pkg-config, then raced by the unpacked runner.
  need cmake
  need pkg-config
  kit=$work/kit
  rm -rf "$kit"
  mkdir -p "$kit/lineup"
  cp -r "$root/usr/share/doc/skitterun-dev/examples" "$kit/src"
  cmake -S "$kit/src" -B "$kit/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >"$kit/cmake.log" 2>&1 &&
    cmake --build "$kit/cmake" >>"$kit/cmake.log" 2>&1 || { cat "$kit/cmake.log"; fail "the CMake build"; }
  mkdir -p "$kit/make"
  # The unpacked root is not /usr: pkg-config finds the prefix from the file's own place.
  PKG_CONFIG_PATH=$root/usr/share/pkgconfig make -C "$kit/make" -f "$kit/src/Makefile" \
    PKG_CONFIG="pkg-config --define-prefix" >"$kit/make.log" 2>&1 || { cat "$kit/make.log"; fail "the pkg-config build"; }
  cp "$kit/cmake/MyBrain.so" "$kit/lineup/Black.so"
  cp "$kit/cmake/MyCppBrain.so" "$kit/lineup/Maroon.so"
  cp "$kit/make/MyBrain.so" "$kit/lineup/Red.so"
  cp "$kit/make/MyCppBrain.so" "$kit/lineup/Green.so"
  # The three entry points leave a brain library, and the canvas's if it draws; nothing else.
  for brain in "$kit"/lineup/*.so; do
    exported=$(nm -D --defined-only "$brain" | awk '{print $3}' | grep -vx SkitterunUseCanvas | sort | tr '\n' ' ')
    [ "$exported" = "Reset YouAreFacingAWall YouAreNotFacingAWall " ] || fail "$brain exports $exported"
  done
  export XDG_DATA_HOME=$kit/data
  race=$(headless "$root/usr/bin/skitterun-race" --brains "$kit/lineup" --generate 1 --seed 1 --jobs 1 --max-turns 200 --format csv --quiet) ||
    { echo "$race"; fail "the race: status $?"; }
  names=$(tail -n +2 <<<"$race" | cut -d, -f5 | head -4 | tr '\n' '/')
  [ "$names" = "My Brain/My C++ Brain/My Brain/My C++ Brain/" ] || { echo "$race"; fail "the kit's brains did not race: $names"; }
  ;;

man)
  need man
  need groff
  for page in skitterun skitterun-race; do
    found=$(MANPATH=$root/usr/share/man man -w "$page") || fail "man -w $page"
    [ "$found" = "$root/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $found"
    warnings=$(zcat "$found" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
    # Dated by the last commit, as the package is.
    zcat "$found" | grep -qE '^\.TH [A-Z-]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}"' || fail "$page has no date"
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
  # The entry is named after the component, which launches it.
  metainfo=$root/usr/share/metainfo/org.skitterun.BrainLaboratory.metainfo.xml
  entry=$root/usr/share/applications/org.skitterun.BrainLaboratory.desktop
  grep -qF '<launchable type="desktop-id">org.skitterun.BrainLaboratory.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch the entry"
  grep -qF '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo has no licence"
  grep -q '^Keywords=' "$entry" || fail "the entry has no keywords"
  # Hints too: a menu shows an entry with two main categories twice.
  report=$(desktop-file-validate "$entry" 2>&1) || { echo "$report"; fail "desktop-file-validate"; }
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
  ;;

lintian)
  need lintian
  # The default profile: no error and no warning, overrides aside (each with its reason).
  report=$(lintian --tag-display-limit 0 "$deb" "$dev" 2>&1 | grep -v '^running with root privileges') || true
  echo "$report"
  ! grep -qE '^[EW]: ' <<<"$report" || fail "lintian errors or warnings"
  ;;
esac
