#!/usr/bin/env bash
# Runs the real-window test under a private Xvfb; exit 77 (skipped) where the tools for it are missing.
# Usage: run_window_test.sh PYTHON TEST_SCRIPT PROGRAM
set -euo pipefail
for tool in xvfb-run xdotool import; do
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
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
