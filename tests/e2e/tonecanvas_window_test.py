#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""tonecanvas in a real window on an X display (run under Xvfb by run_window_test.sh).

Checks, on screenshots of the window, the help screen's colours row by row, that a key starts the painting
(rectangles in many colours), and that SPACE, a close request from the window manager's side, SIGTERM and
a double Ctrl+C each end the program promptly with exit status 0.
Usage: tonecanvas_window_test.py PATH_TO_TONECANVAS
"""
import signal
import subprocess
import sys

from window_harness import ProgramWindow, poll, run_cases

PROGRAM = sys.argv[1]


def start():
    """One run of tonecanvas, with its window; the black around the picture is checked in every screenshot."""
    return ProgramWindow(PROGRAM, "tonecanvas", check_border=True)


# Text row r (1..30) covers pixel rows 16(r-1) .. 16r-1. Which colour the text of each row of the help screen
# has; every other row is empty.
HELP_ROWS = {2: 11, 3: 11, 4: 11, 24: 10, 28: 3, **{r: 15 for r in range(6, 21)}}
ROWS_WITH_TEXT = [2, 3, 4, 6, 7, 20, 24, 28]


def help_screen_problems(screen):
    problems = []
    for row in range(1, 31):
        colours = {c for y in range(16 * (row - 1), 16 * row) for c in screen[y]} - {0}
        wanted = HELP_ROWS.get(row)
        if wanted is None and colours:
            problems.append(f"row {row} should be empty, has colours {sorted(colours)}")
        elif wanted is not None and not colours <= {wanted}:
            problems.append(f"row {row} should be colour {wanted} only, has {sorted(colours)}")
        elif row in ROWS_WITH_TEXT and not colours:
            problems.append(f"row {row} has no text")
    return problems


def wait_for_help_screen(run, size=None):
    return run.wait_for("the help screen", help_screen_problems, size=size)


def wait_for_painting(run, colours=8, size=None):
    def attempt():
        screen = run.screen(size)
        if screen is None:
            return None
        seen = {c for row in screen for c in row}
        return seen if len(seen) >= colours else None

    return poll(f"rectangles in {colours} colours", 15, attempt)


def painting(run):
    wait_for_help_screen(run)
    run.key("x")
    wait_for_painting(run)


def space_ends_the_painting(run):
    painting(run)
    run.key("space")
    run.ends_with(0, within=5)


def close_request_ends_the_painting(run):
    painting(run)
    run.close_request()
    run.ends_with(0, within=5)


def resize(run, width, height):
    subprocess.run(["xdotool", "windowsize", run.window, str(width), str(height)], check=True, timeout=10)


def resized_window_shows_whole_multiples_and_f11_stays_with_the_window(run):
    wait_for_help_screen(run)
    # F11 switches fullscreen (no window manager here to act on it); a key reaching the program would end
    # the help screen, which is still checked below.
    run.key("F11")
    run.key("F11")
    # All of the window on the 1280x1024 display, so that a screenshot holds all of it.
    subprocess.run(["xdotool", "windowmove", run.window, "0", "0"], check=True, timeout=10)
    # Not a whole multiple: the picture stays at 640x480, centred at (180, 110).
    resize(run, 1000, 700)
    wait_for_help_screen(run, size=(1000, 700))
    # Twice the size, at (0, 20).
    resize(run, 1280, 1000)
    wait_for_help_screen(run, size=(1280, 1000))
    run.key("x")
    wait_for_painting(run, size=(1280, 1000))
    run.process.send_signal(signal.SIGTERM)
    run.ends_with(0, within=5)


def sigterm_ends_the_help_screen(run):
    wait_for_help_screen(run)
    run.process.send_signal(signal.SIGTERM)
    run.ends_with(0, within=5)


def double_ctrl_c_ends_the_painting(run):
    painting(run)
    run.process.send_signal(signal.SIGINT)
    run.process.send_signal(signal.SIGINT)
    run.ends_with(0, within=5)


if __name__ == "__main__":
    sys.exit(run_cases([space_ends_the_painting, close_request_ends_the_painting,
                        resized_window_shows_whole_multiples_and_f11_stays_with_the_window,
                        sigterm_ends_the_help_screen, double_ctrl_c_ends_the_painting], fixture=start))
