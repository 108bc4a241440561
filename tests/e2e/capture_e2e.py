#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""F12 and --record in a real window on an X display (run under Xvfb by run_window_test.sh).

Drives the program with keys, presses F12 at a few moments (while painting, during a centre sweep, at
linecanvas's wait after a picture), and checks that canvas-render --replay makes each saved picture again
pixel for pixel from the file alone, and that the session's --record file replays through every picture's
step to the same screen and ends where the program ended.
Usage: capture_e2e.py PROGRAM_PATH CANVAS_RENDER_PATH
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from window_harness import Failure, find_window, poll, press_key, run_cases, sound_notice

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from indexed_png import read_indexed_png  # noqa: E402

PROGRAM = sys.argv[1]
RENDER = sys.argv[2]
NAME = os.path.basename(PROGRAM)


def png_pixels(path):
    """The colour indices of a 640x480 8-bit indexed PNG."""
    header, rows = read_indexed_png(path)
    if header[:4] != (640, 480, 8, 3):
        raise Failure(f"{path} is not 640x480 8-bit indexed")
    return b"".join(rows)


def recipe_steps(path):
    """The end step of the recipe a picture carries."""
    data = open(path, "rb").read()
    found = re.search(rb'\{"steps":(\d+)\}', data)
    if not found:
        raise Failure(f"{path} carries no recipe end")
    return int(found.group(1))


class Session:
    """One run of the program with --record, pictures going to a directory of its own."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="capture-e2e-")
        self.pictures = os.path.join(self.dir.name, "pictures")
        os.mkdir(self.pictures)
        self.record = os.path.join(self.dir.name, "session.jsonl")
        env = dict(os.environ, XDG_PICTURES_DIR=self.pictures, HOME=self.dir.name)
        self.process = subprocess.Popen([PROGRAM, "--record", self.record], cwd=self.dir.name, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.window = find_window(NAME)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.dir.cleanup()

    def key(self, name, pause=0.0):
        press_key(self.window, name)
        time.sleep(pause)

    def picture(self, pause=0.0):
        """F12, then waits until the picture is in the pictures directory: a busy machine may keep the program
        from its next step for a while, and two requests before one step are one picture."""
        def pictures():
            return [n for n in os.listdir(self.pictures) if n.endswith(".png") and not n.startswith(".")]

        before = len(pictures())
        press_key(self.window, "F12")
        poll("the picture asked for", 20, lambda: True if len(pictures()) > before else None)
        time.sleep(pause)

    def saved(self):
        """Ends the wait for the program and returns the pictures it said it saved, in order."""
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")
        out, err = self.process.stdout.read(), self.process.stderr.read()
        if self.process.returncode != 0 or out:
            raise Failure(f"ended with status {self.process.returncode}, stdout {out!r}, stderr {err!r}")
        paths = []
        for line in err.splitlines():
            saved = re.fullmatch(f"{NAME}: picture saved to (.*)", line)
            if saved:
                paths.append(saved.group(1))
            elif line != sound_notice(NAME):
                raise Failure(f"unexpected message {line!r}")
        return paths

    def check_replays(self, paths, count):
        if len(paths) != count:
            raise Failure(f"{len(paths)} pictures saved, not {count}: {paths}")
        names = set()
        for path in paths:
            if os.path.dirname(path) != self.pictures or not re.fullmatch(
                    rf"{NAME}-\d{{8}}-\d{{6}}(-\d+)?\.png", os.path.basename(path)):
                raise Failure(f"picture saved as {path}")
            names.add(path)
            again = os.path.join(self.dir.name, "again.png")
            subprocess.run([RENDER, "--replay", path, "--png", again], check=True, timeout=60)
            if png_pixels(again) != png_pixels(path):
                raise Failure(f"--replay {os.path.basename(path)} differs from the picture")
            # The session's own record passes through the same screen at the same step.
            subprocess.run([RENDER, "--replay", self.record, "--steps", str(max(1, recipe_steps(path))), "--png",
                            again], check=True, timeout=60)
            if recipe_steps(path) > 0 and png_pixels(again) != png_pixels(path):
                raise Failure(f"--replay of the record differs from {os.path.basename(path)}")
        if len(names) != count:
            raise Failure("a picture was saved over another")
        # The whole record ends where the program ended: by its own key, exit status 0, no note.
        ended = subprocess.run([RENDER, "--replay", self.record, "--png", os.path.join(self.dir.name, "end.png")],
                               capture_output=True, text=True, timeout=120)
        if ended.returncode != 0 or ended.stderr:
            raise Failure(f"--replay of the record: status {ended.returncode}, {ended.stderr!r}")


def tonecanvas_pictures_replay():
    with Session() as s:
        time.sleep(0.5)
        s.key("x", 0.6)        # ends the help screen
        s.picture(0.1)         # while painting
        s.key("Up", 0.1)
        s.picture()            # likely in the same second: the second gets its own name
        s.key("Right", 0.3)
        s.key("0", 0.05)       # a centre sweep (one step of some seconds), a picture asked for during it
        s.picture(0.5)
        s.key("Return", 0.3)   # pacing delay on, once the sweep is over
        s.key("space")
        s.check_replays(s.saved(), 3)


def linecanvas_pictures_replay():
    with Session() as s:
        time.sleep(0.5)
        s.key("a", 0.3)        # ends the help screen
        s.key("plus", 0.2)
        s.picture(1.5)         # while painting or pausing: the next picture boundary
        s.key("space", 2.0)    # wait mode: the program holds the next picture
        s.picture(0.5)         # at the wait, at once
        s.key("minus", 1.5)    # ends waiting; the next pause takes another key
        s.picture(1.2)
        s.key("ctrl+Pause", 0.3)
        s.key("q")             # the break acts at this key
        s.check_replays(s.saved(), 3)


if __name__ == "__main__":
    sys.exit(run_cases([tonecanvas_pictures_replay] if NAME == "tonecanvas" else [linecanvas_pictures_replay],
                       f"{NAME} "))
