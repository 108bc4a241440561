# SPDX-License-Identifier: GPL-2.0-or-later
"""The live programs' command line, run as processes with no display at all: --help and --version answer and
exit 0, every bad option or value is refused with status 2 and a message naming the option and what it
accepts. None of them may reach for a window (without a display that would fail with another message).

Usage: options_test.py VERSION TONECANVAS LINECANVAS CANVAS_RENDER
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

version, tonecanvas, linecanvas, canvas_render = sys.argv[1:5]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
failures = []
passed = 0


def run(program, *args):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=20, env=env,
                          stdin=subprocess.DEVNULL)


def check(name, ok, result):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(f"{name}: status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr!r}")


# The key table's rows: each program's own keys (its published list), the window's and the machine's.
KEYS = {"tonecanvas": ["\n  Right  ", "\n  Left  ", "\n  Space  ", "\n  F11  ", "\n  Ctrl+Break  "],
        "linecanvas": ["\n  +  ", "\n  -  ", "\n  Esc  ", "\n  F11  ", "\n  Ctrl+Break  "]}

scratch = tempfile.TemporaryDirectory(prefix="options-test-")
fifo = os.path.join(scratch.name, "fifo")
os.mkfifo(fifo)
# Sessions for --continue: one of each program, and a file that is no recipe.
sessions = {}
for session_of in ("tonecanvas", "linecanvas"):
    sessions[session_of] = os.path.join(scratch.name, f"{session_of}.jsonl")
    with open(sessions[session_of], "w") as f:
        f.write(f'{{"format":"canvas-recipe","version":1,"program":"{session_of}","ticks":1000}}\n'
                '{"at":0,"key":"x"}\n{"steps":5}\n')
not_a_recipe = os.path.join(scratch.name, "notes.txt")
with open(not_a_recipe, "w") as f:
    f.write("a shopping list\n")

for program in (tonecanvas, linecanvas):
    name = os.path.basename(program)
    other = "linecanvas" if name == "tonecanvas" else "tonecanvas"
    r = run(program, "--help")
    check(f"{name} --help", r.returncode == 0 and not r.stderr and "Usage:" in r.stdout
          and all(option in r.stdout for option in ("--fullscreen", "--calm", "--scale", "--ticks", "--volume", "--voice",
                                                "--continue"))
          and all(key in r.stdout for key in KEYS[name]), r)
    r = run(program, "-h")
    check(f"{name} -h", r.returncode == 0 and "Usage:" in r.stdout, r)

    # Each bad value: the option named, and what it accepts.
    for args, expected in [
        (["--scale", "0"], ["--scale", "1", "16"]),
        (["--scale", "two"], ["--scale"]),
        (["--volume", "101"], ["--volume", "0", "100"]),
        (["--volume", "-1"], ["--volume", "0", "100"]),
        # Not a number at all: said so, as canvas-render says it.
        (["--volume", "abc"], ["--volume", '"abc" is not a whole number']),
        (["--ticks", "1e3"], ["--ticks", '"1e3" is not a whole number']),
        (["--voice", "loud"], ["--voice", "clean", "speaker"]),
        (["--ticks", "-1"], ["--ticks", "0", "1573040"]),
        (["--ticks", "1573041"], ["--ticks", "0", "1573040"]),
        (["--scale"], ["--scale"]),
        (["--bogus"], ["--bogus", "--help"]),
        (["stray"], ["stray", "--help"]),
        (["--fullscreen=maybe"], ["--fullscreen"]),
        # A record file that cannot be written is refused before any window: a missing directory, a
        # directory, and a FIFO that nothing reads (writing to it would wait for good).
        (["--record", "/nonexistent-dir/session.jsonl"], ["--record", "/nonexistent-dir/session.jsonl"]),
        (["--record", "/"], ["--record", "Is a directory"]),
        (["--record", fifo], ["--record", fifo, "no program reads"]),
        # --continue: a file that is missing or no recipe, another program's session, or a set clock beside it.
        (["--continue", "/nonexistent-dir/session.jsonl"], ["--continue", "/nonexistent-dir/session.jsonl"]),
        (["--continue", not_a_recipe], ["--continue", not_a_recipe, "line 1"]),
        (["--continue", sessions[other]], ["--continue", sessions[other], f"a session of {other}",
                                            f"{other} --continue"]),
        (["--continue", sessions[name], "--ticks", "5"], ["--continue", "--ticks"]),
    ]:
        r = run(program, *args)
        check(f"{name} {' '.join(args)}", r.returncode == 2 and not r.stdout and r.stderr.startswith(f"{name}: ")
              and all(word in r.stderr for word in expected) and "display" not in r.stderr, r)
    # A --continue refused leaves the --record file alone.
    kept = os.path.join(scratch.name, "kept.jsonl")
    with open(kept, "w") as f:
        f.write("kept\n")
    r = run(program, "--continue", sessions[other], "--record", kept)
    check(f"{name} --continue refused before --record", r.returncode == 2 and open(kept).read() == "kept\n", r)

# One version number for all three tools.
for program in (tonecanvas, linecanvas, canvas_render):
    name = os.path.basename(program)
    r = run(program, "--version")
    check(f"{name} --version", r.returncode == 0 and r.stdout.strip() == f"{name} {version}", r)

# canvas-render --help gives the range of each number option.
r = run(canvas_render, "--help")
for option, words in {"--ticks": "0 to 1573040", "--steps": "1 to 1073741824", "--fps": "1 to 240",
                      "--scale": "1 to 8", "--volume": "0 to 100"}.items():
    # The option's own entry: its line and the description lines below it.
    found = re.search(rf"^  {option} .*?(?=^  -)", r.stdout, re.M | re.S)
    entry = " ".join(found.group(0).split()) if found else ""
    check(f"canvas-render --help: {option} {words}", r.returncode == 0 and words in entry, r)

# canvas-render's --volume takes what the live programs' does and refuses the rest in the same words.
for value in ("101", "-1", "abc", "1e3"):
    live = run(tonecanvas, "--volume", value)
    r = run(canvas_render, "tonecanvas", "--volume", value)
    said = r.stderr.splitlines()[0].removeprefix("canvas-render: ") if r.stderr else ""
    check(f"canvas-render --volume {value}", r.returncode == 2 and said and live.stderr.startswith("tonecanvas: " + said), r)

# canvas-render's --voice: the speaker changes the sound, not its length, and keeps it well below full scale.
r = run(canvas_render, "tonecanvas", "--voice", "loud")
check("canvas-render --voice loud", r.returncode != 0 and "--voice" in r.stderr and "speaker" in r.stderr, r)
with tempfile.TemporaryDirectory() as work:
    sounds = {}
    for voice in ("clean", "speaker"):
        path = os.path.join(work, voice + ".wav")
        r = run(canvas_render, "tonecanvas", "--ticks", "786520", "--steps", "30", "--voice", voice, "--wav", path)
        check(f"canvas-render --voice {voice}", r.returncode == 0, r)
        with wave.open(path) as w:
            sounds[voice] = struct.unpack(f"<{w.getnframes()}h", w.readframes(w.getnframes()))
    clean, speaker = sounds["clean"], sounds["speaker"]
    peak = max(abs(x) for x in speaker) / 32768
    check("speaker voice in the WAV", len(clean) == len(speaker) and clean != speaker and 0.05 < peak < 0.5, r)

for failure in failures:
    print("FAIL", failure)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
