#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast a replay reaches its last picture: canvas-render --replay of a tonecanvas session with the sound
# off from step 1 (as a person makes one with '.'), STEPS steps, --png alone; for each canvas-render given
# (an older build beside a newer one, say). Prints wall and user time and steps a second, with the load
# average, since the machine may be shared; not a test.
# Usage: bench/replay_speed.sh CANVAS_RENDER... [-- STEPS...]   (default steps: 1000000 10000000)
set -euo pipefail
renders=()
while (($#)) && [[ $1 != -- ]]; do renders+=("$1"); shift; done
(($#)) && shift
steps=("$@")
((${#steps[@]})) || steps=(1000000 10000000)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for n in "${steps[@]}"; do
  printf '%s\n' '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}' \
    '{"at":0,"key":"space"}' '{"at":1,"key":"."}' "{\"steps\":$n}" >"$out/$n.jsonl"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for render in "${renders[@]}"; do
  for n in "${steps[@]}"; do
    read -r wall user < <(/usr/bin/time -f "%e %U" "$render" --replay "$out/$n.jsonl" --png "$out/p.png" 2>&1 >/dev/null | tail -1)
    printf "%-40s %9d steps %7.2f s wall %7.2f s user %10.0f steps/s (wall) %10.0f (user)\n" "$render" "$n" \
      "$wall" "$user" "$(echo "$n / $wall" | bc -l)" "$(echo "$n / ($user + 0.001)" | bc -l)"
  done
done
