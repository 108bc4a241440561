"""canvas-render with outputs that cannot be written to the end: a full device, and a file-size limit that a
long output passes. Each ends with one line naming the file, status 1, no signal, and no file left behind.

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


def check(name, work, args, limit=None, left=()):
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
    if len(lines) != 1 or not lines[0].startswith("canvas-render: cannot write "):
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

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
