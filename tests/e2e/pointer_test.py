#!/usr/bin/env python3
"""The mouse pointer over a real window (run under Xvfb by run_window_test.sh), as the X server shows it:
there after the mouse moves onto the window, gone after two seconds without movement, back on the next
movement; in fullscreen gone even while the mouse moves.
Usage: pointer_test.py PROGRAM
"""
import os
import subprocess
import sys
import time

from window_harness import Failure, ProgramWindow, cursor_visible, poll, run_cases

PROGRAM = sys.argv[1]
NAME = os.path.basename(PROGRAM)
IDLE = 2.0


def move_over(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True, timeout=10)


def shown_window(args):
    run = ProgramWindow(PROGRAM, NAME, args=args)
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{NAME}$"], check=True,
                   capture_output=True, timeout=20)
    return run


def hidden_after_stillness():
    with shown_window(["--scale", "1"]) as run:
        for attempt in range(2):  # the second time: it comes back on movement and hides again
            move_over(run.window, 300 + attempt * 20, 200)
            moved = time.monotonic()
            # Right after a movement it is there; a check that comes late (a loaded machine) proves nothing.
            visible = cursor_visible()
            if time.monotonic() - moved < IDLE * 0.75 and not visible:
                raise Failure(f"no pointer right after a movement (pass {attempt + 1})")
            poll("the pointer to hide", IDLE + 5, lambda: True if not cursor_visible() else None)
            if time.monotonic() - moved < IDLE * 0.9:
                raise Failure(f"hidden {time.monotonic() - moved:.2f} s after the movement, before {IDLE} s")


def hidden_in_fullscreen():
    with shown_window(["--fullscreen"]) as run:
        for x in (100, 350, 600):  # inside 640x480: a bare X server keeps the window at that size
            move_over(run.window, x, 300)
            poll("the pointer to hide in fullscreen", 1.5, lambda: True if not cursor_visible() else None)


if __name__ == "__main__":
    sys.exit(run_cases([hidden_after_stillness, hidden_in_fullscreen], label=f"{NAME} "))
