#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What keys cost a replay: canvas-render --replay of tonecanvas recipes of STEPS steps, without keys and with
# one key at every step (a key tonecanvas takes and ignores), and with KEYS keys spread over the steps.
# Prints wall time and peak memory of each; not a test.
# Usage: bench/replay_keys.sh PATH_TO_CANVAS_RENDER [STEPS] [KEYS]
set -euo pipefail
render=$1
steps=${2:-100000}
keys=${3:-$steps}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
recipe() {  # recipe FILE KEYS
  python3 - "$1" "$2" "$steps" <<'PY'
import sys
path, keys, steps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w") as f:
    f.write('{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}\n{"at":0,"key":"a"}\n')
    for i in range(keys):
        f.write('{"at":%d,"key":"x"}\n' % (1 + i * steps // keys))
    f.write('{"steps":%d}\n' % steps)
PY
}
run() {  # run LABEL FILE
  local figures
  figures=$(/usr/bin/time -f "%e %M" "$render" --replay "$2" --png "$out/p.png" 2>&1 >/dev/null | tail -1)
  read -r wall kb <<<"$figures"
  printf "%-34s %8.2f s %7d KB\n" "$1" "$wall" "$kb"
}
recipe "$out/none.jsonl" 0
recipe "$out/keys.jsonl" "$keys"
run "$steps steps, no keys" "$out/none.jsonl"
run "$steps steps, $keys keys" "$out/keys.jsonl"
