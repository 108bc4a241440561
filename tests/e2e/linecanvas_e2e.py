#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""linecanvas in a real window on an X display (run under Xvfb by run_window_test.sh).

Checks, on screenshots of the window, the help screen's rows and colours, that a key (ESC included) starts
the pictures (the frame in colour 11 with lines in many colours), that SPACE holds a picture until a key and
that ESC at that wait does not end the program, and that ESC after a picture ends it with exit status 0.
Usage: linecanvas_e2e.py PATH_TO_LINECANVAS
"""
import sys
import time

from window_harness import Failure, ProgramWindow, run_cases

PROGRAM = sys.argv[1]

# Text row r (1..30) covers pixel rows 16(r-1) .. 16r-1; the colour of each row of the help screen. Every
# other row is empty.
HELP_ROWS = {7: 11, 8: 11, 9: 11, **{r: 15 for r in range(11, 18)}, 21: 10, 25: 3}
# In the key rows the ">" stands in column 12 and "=" in column 21: columns 1 to 11 stay empty.
KEY_ROWS = range(12, 17)


def help_screen_problems(screen):
    problems = []
    for row in range(1, 31):
        band = screen[16 * (row - 1):16 * row]
        colours = {c for line in band for c in line} - {0}
        wanted = HELP_ROWS.get(row)
        if wanted is None and colours:
            problems.append(f"row {row} should be empty, has colours {sorted(colours)}")
        elif wanted is not None and colours != {wanted}:
            problems.append(f"row {row} should be colour {wanted} only, has {sorted(colours)}")
        elif row in KEY_ROWS and any(c for line in band for c in line[:11 * 8]):
            problems.append(f"row {row} has text before column 12")
    return problems


def picture_problems(screen):
    problems = []
    colours = {c for line in screen for c in line} - {0}
    if len(colours) < 12:
        problems.append(f"only colours {sorted(colours)}")
    # The frame's top row in colour 11, with at most a few lines crossing it; row 0 and column 0 black but
    # for lines that reach past the frame's left or top edge.
    top = sum(1 for c in screen[1][1:640] if c == 11)
    if top < 560:
        problems.append(f"only {top} of the frame's 639 top pixels in colour 11")
    if sum(1 for c in screen[0] if c) > 40:
        problems.append("row 0 is not black")
    return problems


def start():
    """One run of linecanvas, with its window."""
    return ProgramWindow(PROGRAM, "linecanvas")


def escape_after_a_picture_ends_the_program(run):
    run.wait_for("the help screen", help_screen_problems)
    run.key("Escape")  # at the help screen it only starts the pictures
    run.wait_for("a picture", picture_problems)
    time.sleep(1.5)
    if not run.running():
        raise Failure("ESC at the help screen ended the program")
    run.key("Escape")
    run.ends_with(0, within=5)


def space_holds_the_picture_until_a_key(run):
    run.wait_for("the help screen", help_screen_problems)
    run.key("x")
    run.wait_for("a picture", picture_problems)
    run.key("space")
    time.sleep(1.0)  # the key is read after the picture being drawn, then the wait begins
    held = run.screen()
    time.sleep(2.5)
    if run.screen() != held:
        raise Failure("the picture changed while the program waited for a key")
    run.key("Escape")  # at the wait: ends the wait mode, not the program
    time.sleep(2.5)
    if not run.running():
        raise Failure("ESC at the wait ended the program")
    if run.screen() == held:
        raise Failure("no new picture after the wait")
    run.key("Escape")
    run.ends_with(0, within=5)


if __name__ == "__main__":
    sys.exit(run_cases([escape_after_a_picture_ends_the_program, space_holds_the_picture_until_a_key],
                       fixture=start))
