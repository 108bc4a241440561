#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Pictures a second of canvas-render --contact-sheet on 1 core, 2 cores and every core this machine has
# (taskset limits the cores; the sheet runs one program per usable core).
# Usage: bench/contact_sheet.sh [CANVAS_RENDER] [COLSxROWS] [STEPS]
set -euo pipefail
render=${1:-build/render/canvas-render}
size=${2:-8x4}
steps=${3:-600}
cells=$((${size%x*} * ${size#*x}))
out=$(mktemp --suffix=.png)
trap 'rm -f "$out"' EXIT
all=$(nproc)
counts=(1)
((all >= 2)) && counts+=(2)
((all > 2)) && counts+=("$all")
for cores in "${counts[@]}"; do
  start=$(date +%s.%N)
  taskset -c "0-$((cores - 1))" "$render" tonecanvas --ticks 786520 --steps "$steps" --contact-sheet "$size" \
    --png "$out"
  end=$(date +%s.%N)
  awk -v c="$cores" -v n="$cells" -v s="$start" -v e="$end" -v steps="$steps" \
    'BEGIN { printf "%s core(s): %d tonecanvas pictures of %d steps in %.2f s, %.1f pictures/s\n", c, n, steps, e - s, n / (e - s) }'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
