#!/usr/bin/env bash
# Every relative link of the README and docs/*.md leads to a file of the tree, and every #part of
# one to a heading of the page it names.
#   links.sh <source dir>
set -euo pipefail
source=$1
cd "$source"
bad=0

# The anchors a page's headings give, as GitHub makes them: lower case, punctuation dropped,
# spaces as hyphens.
anchors() {
  awk '/^```/ { fence = !fence; next } !fence && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for page in README.md docs/*.md; do
  # The targets of [text](target), outside code.
  targets=$(awk '/^```/ { fence = !fence; next } !fence' "$page" | grep -oE '\]\([^)]+\)' |
    sed -E 's/^\]\(//; s/\)$//') || true
  for target in $targets; do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*}
    part=
    [[ $target == *#* ]] && part=${target#*#}
    if [ -n "$file" ]; then
      path=$(dirname "$page")/$file
      [ -e "$path" ] || { echo "$page: $target: no $path"; bad=1; continue; }
    else
      path=$page
    fi
    if [ -n "$part" ] && ! anchors "$path" | grep -qxF "$part"; then
      echo "$page: $target: no heading of $path makes #$part"
      bad=1
    fi
  done
done
exit $bad
