#!/usr/bin/env bash
# The man page as man shows it: its name line, every option of --help, and
# the sections added to them.
#   man_test.sh MAN_PAGE COMMAND
set -euo pipefail
page=$1 command=$2
shown=$(LC_ALL=C MANWIDTH=100 MANPAGER=cat man -l "$page" 2>&1)
fail() {
  echo "man test: $*" >&2
  printf '%s\n' "$shown" >&2
  exit 1
}
grep -qF "kestrova - write a barcode label as a BMP, GIF or PNG file" <<<"$shown" || fail "no name line"
for section in SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$shown" || fail "no $section section"
done
options=$("$command" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[ -n "$options" ] || fail "--help lists no option"
for option in $options; do
  grep -qF -- "$option" <<<"$shown" || fail "$option is not on the page"
done
echo "man test: $(wc -w <<<"$options") options shown"
