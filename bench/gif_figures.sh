#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The size of canvas-render's GIFs, a minute of tonecanvas and twenty linecanvas pictures, at scale 1 and 2,
# and how many times faster than real time GIF and WebM are made. Prints figures only; not a test.
# Usage: bench/gif_figures.sh PATH_TO_CANVAS_RENDER
set -euo pipefail
render=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# tonecanvas paints about 58 rectangles a second with its sound on: 3490 steps are about a minute.
tone=(tonecanvas --ticks 786520 --steps 3490)
lines=(linecanvas --ticks 786520 --steps 20)
seconds() { /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1; }
# The run's length in the program's time: its sound, which the pictures last as long as.
length() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", (b - 44) / 96000 }'; }

"$render" "${tone[@]}" --wav "$out/tone.wav"
"$render" "${lines[@]}" --wav "$out/lines.wav"
tone_s=$(length "$out/tone.wav")
lines_s=$(length "$out/lines.wav")
printf "%-34s %6s %9s %8s %8s %7s\n" run scale bytes wall "x real" frames
for run in tone lines; do
  if [[ $run == tone ]]; then
    args=("${tone[@]}") s=$tone_s unit=steps
  else
    args=("${lines[@]}") s=$lines_s unit=pictures
  fi
  for scale in 1 2; do
    for kind in gif webm; do
      file="$out/$run-$scale.$kind"
      if [[ $kind == gif ]]; then option=--gif; else option=--video; fi
      read -r wall _ _ < <(seconds "$render" "${args[@]}" "$option" "$file" --scale "$scale")
      frames=-
      [[ $kind == gif ]] && frames=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames \
        -of csv=p=0 "$file")
      printf "%-34s %6d %9d %8.2f %8.1f %7s\n" "${args[0]} ${args[4]} $unit, ${s} s, $kind" \
        "$scale" "$(stat -c %s "$file")" "$wall" "$(awk -v s="$s" -v w="$wall" 'BEGIN { print s / w }')" "$frames"
    done
  done
done
read -r wall _ _ < <(seconds "$render" "${tone[@]}" --wav "$out/tone.wav")
echo "the minute of tonecanvas with only its WAV: $wall s"
