#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""--continue in a real window on an X display (run under Xvfb by run_window_test.sh).

A session is recorded and ended with its end key; --continue carries it on (the window shows once it has
caught up), takes a live key and a picture (F12), and is ended again with --record. The recording holds the
whole session: it begins with the first one's keys, replays through the picture's step to the picture, and
ends where the program ended; canvas-render --replay of the picture makes it again pixel for pixel.
Usage: continue_e2e.py PROGRAM_PATH CANVAS_RENDER_PATH
"""
import json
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
END_KEY = {"tonecanvas": ("space", "space"), "linecanvas": ("Escape", "esc")}[NAME]


def png_pixels(path):
    header, rows = read_indexed_png(path)
    if header[:4] != (640, 480, 8, 3):
        raise Failure(f"{path} is not 640x480 8-bit indexed")
    return b"".join(rows)


def recipe_lines(path):
    return [json.loads(line) for line in open(path) if line.strip()]


class Run:
    """One run of the program in `work`, with pictures going to work/pictures."""

    def __init__(self, work, *args):
        self.work = work
        self.pictures = os.path.join(work, "pictures")
        os.makedirs(self.pictures, exist_ok=True)
        env = dict(os.environ, XDG_PICTURES_DIR=self.pictures, HOME=work)
        self.process = subprocess.Popen([PROGRAM, *args], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # A continued run shows its window only once it has caught up.
        self.window = find_window(NAME, visible=True)

    def key(self, name, pause=0.0):
        press_key(self.window, name)
        time.sleep(pause)

    def picture(self):
        before = len(os.listdir(self.pictures))
        press_key(self.window, "F12")
        poll("the picture asked for", 20, lambda: True if len(os.listdir(self.pictures)) > before else None)

    def ended(self):
        """The messages of a run that ended with status 0 and printed nothing on standard output."""
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the program did not end")
        out, err = self.process.stdout.read(), self.process.stderr.read()
        if self.process.returncode != 0 or out:
            raise Failure(f"ended with status {self.process.returncode}, stdout {out!r}, stderr {err!r}")
        return [line for line in err.splitlines() if line != sound_notice(NAME)]


def continued_session_replays():
    with tempfile.TemporaryDirectory(prefix="continue-e2e-") as work:
        first = os.path.join(work, "first.jsonl")
        run = Run(work, "--record", first)
        time.sleep(0.5)
        run.key("x", 0.8)                 # ends the help screen
        run.key("plus" if NAME == "linecanvas" else "Up", 0.8)
        run.key(END_KEY[0])
        if run.ended():
            raise Failure("the first run printed messages")
        kept = recipe_lines(first)
        if kept[-2].get("key") != END_KEY[1] or "steps" not in kept[-1]:
            raise Failure(f"the first session did not end with {END_KEY[1]}: {kept[-2:]}")

        whole = os.path.join(work, "whole.jsonl")
        run = Run(work, "--continue", first, "--record", whole)
        run.key("minus" if NAME == "linecanvas" else "Right", 0.8)
        run.picture()
        run.key(END_KEY[0])
        messages = run.ended()
        going_on = f"{NAME}: {first} ended at {'step' if NAME == 'tonecanvas' else 'picture'} {kept[-1]['steps']}; " \
                   "going on from just before its end"
        if not messages or messages[0] != going_on:
            raise Failure(f"no note that the session goes on from before its end: {messages}")
        saved = [re.fullmatch(f"{NAME}: picture saved to (.*)", line) for line in messages[1:]]
        if len(saved) != 1 or not saved[0]:
            raise Failure(f"unexpected messages {messages}")
        picture = saved[0].group(1)

        # The whole session: the first one's header and keys (its end key left out), then the live ones.
        lines = recipe_lines(whole)
        if lines[0] != kept[0] or lines[1:len(kept) - 2] != kept[1:-2]:
            raise Failure(f"the recording does not begin with the first session: {lines[:len(kept)]} {kept}")
        steps = lines[-1]["steps"]
        if steps <= kept[-1]["steps"] or lines[-2].get("key") != END_KEY[1]:
            raise Failure(f"the recording does not end after the first session: {lines[-2:]}")

        again = os.path.join(work, "again.png")
        subprocess.run([RENDER, "--replay", picture, "--png", again], check=True, timeout=60)
        if png_pixels(again) != png_pixels(picture):
            raise Failure("--replay of the picture differs from it")
        picture_steps = int(re.search(rb'\{"steps":(\d+)\}', open(picture, "rb").read()).group(1))
        subprocess.run([RENDER, "--replay", whole, "--steps", str(picture_steps), "--png", again], check=True,
                       timeout=60)
        if png_pixels(again) != png_pixels(picture):
            raise Failure("--replay of the recording differs from the picture at its step")
        ended = subprocess.run([RENDER, "--replay", whole, "--png", again], capture_output=True, text=True,
                               timeout=120)
        if ended.returncode != 0 or ended.stderr:
            raise Failure(f"--replay of the recording: status {ended.returncode}, {ended.stderr!r}")


if __name__ == "__main__":
    sys.exit(run_cases([continued_session_replays], f"{NAME} "))
