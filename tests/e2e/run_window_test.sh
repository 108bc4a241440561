#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the real-window test under a private Xvfb; exit 77 (skipped) where the tools for it are missing.
# Usage: run_window_test.sh [--window-manager] PYTHON TEST_SCRIPT PROGRAM...
# --window-manager: openbox manages the windows, as on a desktop (frames, focus, the usable area).
set -euo pipefail
window_manager=
if [[ ${1:-} == --window-manager ]]; then
  window_manager=openbox
  shift
fi
for tool in xvfb-run xdotool import $window_manager; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
if ! /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "skipped: ImageMagick's convert is not installed"
  exit 77
fi
# The scripts import window_harness from their own folder: no bytecode cache is left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
if [[ -z $window_manager ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
# The window manager runs beside the test and has taken the screen before the test starts.
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
  exit "$status"' run_window_test "$@"
