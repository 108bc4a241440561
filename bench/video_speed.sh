#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How many times faster than real time canvas-render makes a one-minute tonecanvas video (and, for
# comparison, the same run without the video). Prints figures only; not a test.
# Usage: bench/video_speed.sh PATH_TO_CANVAS_RENDER [mp4|webm] [SCALE]
set -euo pipefail
render=$1
ending=${2:-mp4}
scale=${3:-2}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# tonecanvas paints about 58 rectangles a second with its sound on: 3480 steps are about a minute.
args=(tonecanvas --ticks 786520 --steps 3480)
seconds() { /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1; }
read -r wall user sys < <(seconds "$render" "${args[@]}" --video "$out/v.$ending" --scale "$scale")
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/v.$ending")
read -r wall0 _ _ < <(seconds "$render" "${args[@]}" --wav "$out/s.wav")
awk -v l="$length" -v w="$wall" -v u="$user" -v s="$sys" -v w0="$wall0" -v e="$ending" -v k="$scale" 'BEGIN {
  printf "%s at scale %d: %.1f s of video in %.2f s (%.1fx real time); CPU %.2f s (%.1fx)\n", e, k, l, w, l / w, u + s, l / (u + s)
  printf "the same run with only its WAV: %.2f s\n", w0
}'
