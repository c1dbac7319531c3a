#!/usr/bin/env bash
# Every program in scripts/programs comes from the package that the list
# names (or from one that package depends on), and scripts/setup names that
# package; the programs of the build and the tests are all on the machine.
# A stage whose packages setup was not asked for here (fuzz, Windows,
# benchmarks) is checked where its package is installed.
set -uo pipefail
root=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
# The packages that own a file (dpkg -S names several as "a, b: path").
owners() {
  dpkg -S "$1" 2>/dev/null | head -n 1 | sed 's/: .*//; s/:[a-z0-9]*//g; s/, /\n/g'
}
# The program comes from the package or from one it depends on: the owner of
# the file that PATH finds, or of the file its links end at; else a file of
# that name in the package's bin folders.
provides() {
  local program=$1 package=$2 found candidate
  local -a owned=()
  if found=$(command -v "$program"); then
    for candidate in "$found" "$(readlink -f "$found")"; do
      mapfile -t -O "${#owned[@]}" owned < <(owners "$candidate")
    done
    printf '%s\n' "${owned[@]}" | grep -qx -F "$package" && return 0
    if [ ${#owned[@]} -gt 0 ]; then
      apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances "$package" 2>/dev/null | grep -v '^ ' | sed 's/:.*//' |
        grep -qx -F -f <(printf '%s\n' "${owned[@]}") && return 0
    fi
  fi
  for candidate in "$package" $(apt-cache depends --installed --no-recommends --no-suggests "$package" 2>/dev/null |
    awk '$1 == "Depends:" || $1 == "PreDepends:" { sub(/:.*/, "", $2); print $2 }'); do
    installed "$candidate" && dpkg -L "$candidate" | awk -v name="$program" -F/ '
        $NF == name && ($(NF-1) ~ /^s?bin$/ || $(NF-1) == "games") { found = 1 }
        END { exit !found }' && return 0
  done
  return 1
}

named=$(KESTROVA_SETUP_FUZZ=1 KESTROVA_SETUP_COVERAGE=1 KESTROVA_SETUP_WINDOWS=1 KESTROVA_SETUP_BENCH=1 \
  "$root/scripts/setup" --print-packages) || fail "scripts/setup --print-packages failed"
checked=0
while read -r program package stage; do
  case "$program" in '' | '#'*) continue ;; esac
  grep -qx -F "$package" <<<"$named" || fail "$program: scripts/setup does not name its package $package"
  if installed "$package"; then
    provides "$program" "$package" || fail "$program: not in the package $package nor in one it depends on"
    checked=$((checked + 1))
  elif [ "$stage" = build ] || [ "$stage" = test ]; then
    command -v "$program" >/dev/null || fail "$program: missing, and $package is not installed"
  fi
done <"$root/scripts/programs"
[ "$checked" -gt 0 ] || fail "no listed package is installed: did scripts/setup run?"
echo "setup: $checked listed programs found in their packages, $failures failures"
[ "$failures" -eq 0 ]
