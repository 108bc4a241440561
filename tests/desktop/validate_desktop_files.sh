#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop entries and AppStream metainfo files pass their validators with nothing to say (no hints
# either), and every icon an entry names is one the build makes. Exit 77 (skipped) without the validators.
# The metainfo files are the build's, with their release notes.
# Usage: validate_desktop_files.sh DATA_DIR ICON_DIR METAINFO_DIR
set -uo pipefail
data=$1 icons=$2 metainfo_dir=$3
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
passed=0 failed=0
check() {  # NAME COMMAND...: passes when the command succeeds and prints nothing but its success line
  local name=$1 out
  shift
  if out=$("$@" 2>&1) && ! grep -qv -e '^✔ Validation was successful' -e '^$' <<<"$out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: $out"
  fi
}
for entry in "$data"/*.desktop; do
  check "$(basename "$entry")" desktop-file-validate "$entry"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16 32 48 64 128 256; do
    check "$(basename "$entry") icon $size" test -s "$icons/hicolor/${size}x${size}/apps/$icon.png"
  done
done
for metainfo in "$metainfo_dir"/*.metainfo.xml; do
  check "$(basename "$metainfo")" appstreamcli validate --no-net --pedantic "$metainfo"
  # Its launchable is one of the entries.
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  check "$(basename "$metainfo") launches $launchable" test -f "$data/$launchable"
done
echo "$passed passed, $failed failed"
((failed == 0))
