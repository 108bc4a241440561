# SPDX-License-Identifier: GPL-2.0-or-later
"""canvas-render with outputs that cannot be written to the end: a full device, and a file-size limit that a
long output passes. Each ends with one line naming the file, status 1, no signal, and no file left behind.
Outputs that cannot fit on their disk at all are refused before the run, with their estimated size.

Usage: failing_writes_test.py CANVAS_RENDER
"""
import os
import resource
import subprocess
import sys
import tempfile

render = os.path.realpath(sys.argv[1])
failures = []
OUTPUTS = [("--wav", "w.wav"), ("--video", "v.webm"), ("--video", "v.mp4"), ("--gif", "g.gif"),
           ("--tones", "t.txt"), ("--state", "s.json"), ("--png", "p.png"), ("--help-png", "h.png")]


def check(name, work, args, limit=None, left=(), says="canvas-render: cannot write "):
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    result = subprocess.run([render, *args], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, errors="replace", timeout=120, preexec_fn=limited)
    stray = sorted(set(os.listdir(work)) - set(left))
    print(f"{name:34} status {result.returncode:4}  {result.stderr.strip()[:90]!r}")
    problems = []
    if result.returncode != 1:
        problems.append(f"status {result.returncode}")
    lines = result.stderr.splitlines()
    if len(lines) != 1 or says not in lines[0]:
        problems.append("not one line saying what cannot be written")
    if stray:
        problems.append(f"left {stray}")
    if problems:
        failures.append(f"{name}: {', '.join(problems)}: {result.stderr[:300]!r}")


with tempfile.TemporaryDirectory(prefix="failing-writes-") as work:
    for option, name in OUTPUTS:
        os.symlink("/dev/full", os.path.join(work, name))
        check(f"{option} {name} -> /dev/full", work, ["tonecanvas", "--steps", "50", option, name], left=[name])
        os.unlink(os.path.join(work, name))
    # Long enough to pass 64 KB: the write fails part way, as on a file system that fills.
    for option, name in OUTPUTS[:4]:
        check(f"{option} {name}, ulimit -f 64", work, ["tonecanvas", "--steps", "2000", option, name],
              limit=64 << 10)

    # A recipe that claims a billion steps: about 2 TB of WAV, refused at once (no disk here has that free),
    # with its estimate; the same with the video and the tones beside it.
    recipe = os.path.join(work, "billion.recipe")
    with open(recipe, "w") as f:
        f.write('{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}\n'
                '{"at":0,"key":"space"}\n{"steps":1073741824}\n')
    check("a billion steps --wav", work, ["--replay", recipe, "--wav", "w.wav"], left=["billion.recipe"],
          says="1073741824 steps, estimated from the first 2000: --wav 2.0 TB would not fit")
    check("a billion steps --wav --tones --video", work,
          ["--replay", recipe, "--wav", "w.wav", "--tones", "t.txt", "--video", "v.webm"], left=["billion.recipe"],
          says="--wav 2.0 TB and --tones")

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
