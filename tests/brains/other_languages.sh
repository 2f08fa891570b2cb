#!/usr/bin/env bash
# The brain guide's brain in another language, built with the guide's own command and raced.
#   other_languages.sh rust|fortran <docs/BRAINS.md> <skitterun-race> <work dir>
set -euo pipefail
language=$1 guide=$2 runner=$3 work=$4
case $language in
  rust) compiler=rustc source=my_brain.rs library=MyRustBrain.so name="My Rust Brain" ;;
  fortran) compiler=gfortran source=my_brain.f90 library=MyFortranBrain.so name="My Fortran Brain" ;;
esac
command -v "$compiler" >/dev/null || { echo "$compiler is not installed: skipped"; exit 77; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/lineup"
cd "$work"
# The first ```<language> block and the first line that starts with the compiler's name.
awk -v fence='```'"$language" '$0 == fence { on = 1; next } on && $0 == "```" { exit } on' "$guide" >"$source"
[ -s "$source" ] || fail "no $language block in $guide"
build=$(grep -m1 "^$compiler " "$guide") || fail "no $compiler command in $guide"
bash -c "$build" || fail "$build"

exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "Reset YouAreFacingAWall YouAreNotFacingAWall " ] || fail "$library exports $exports"

for slot in Black Maroon Red Green Blue Fuchsia; do cp "$library" "lineup/$slot.so"; done
check=$("$runner" --check --brains lineup) || { echo "$check"; fail "--check"; }
[ "$(grep -c " $name\$" <<<"$check")" -eq 6 ] || { echo "$check"; fail "the name in six slots"; }
race=$("$runner" --brains lineup --generate 1 --seed 1 --jobs 1 --max-turns 300 --format csv --quiet) ||
  fail "the race"
[ "$(tail -n +2 <<<"$race" | cut -d, -f5,10 | sort -u)" = "$name," ] ||
  { echo "$race"; fail "six rows named $name without a crash"; }
