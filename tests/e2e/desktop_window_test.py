#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A real window as the desktop sees it (run under Xvfb by run_window_test.sh). The mouse pointer, as the X
server shows it: there after the mouse moves onto the window, gone after two seconds without movement, back
on the next movement; in fullscreen gone even while the mouse moves. The window icon (_NET_WM_ICON): the
program's own 64x64 icon, pixel for pixel. A --scale too large for the screen: the largest that fits,
with a one-line warning, the window on the screen. With --ticks, the live program paints what canvas-render paints
from the same clock reading (tonecanvas, whose steps come fast enough to catch one).
Usage: desktop_window_test.py PROGRAM ICON_64_PNG [CANVAS_RENDER]
"""
import os
import subprocess
import sys
import tempfile
import time

from window_harness import (Failure, ProgramWindow, cursor_visible, find_window, parse_ppm, poll, run_cases,
                            sound_notice)

PROGRAM = sys.argv[1]
ICON_PNG = sys.argv[2]
CANVAS_RENDER = sys.argv[3] if len(sys.argv) > 3 else None
NAME = os.path.basename(PROGRAM)
IDLE = 2.0


def move_over(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True, timeout=10)


def shown_window(args):
    run = ProgramWindow(PROGRAM, NAME, args=args)
    try:
        find_window(NAME, visible=True)
    except BaseException:
        run.stop()
        raise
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


def window_icon_is_the_programs_icon():
    with shown_window([]) as run:
        words = subprocess.run(["xprop", "-id", run.window, "-notype", "32c", "_NET_WM_ICON"], check=True,
                               capture_output=True, text=True, timeout=10).stdout.split("=", 1)
        if len(words) != 2:
            raise Failure(f"no _NET_WM_ICON on the window: {words[0].strip()}")
        values = [int(v) for v in words[1].replace(",", " ").split()]
        if values[:2] != [64, 64] or len(values) < 2 + 64 * 64:
            raise Failure(f"the window's first icon is {values[:2]}, not 64x64")
        rgba = subprocess.run(["/usr/bin/convert", ICON_PNG, "-depth", "8", "rgba:-"], check=True,
                              capture_output=True, timeout=10).stdout
        expected = [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        shown = values[2:2 + 64 * 64]
        differing = sum(1 for a, b in zip(shown, expected) if a != b)
        if differing or len(expected) != 64 * 64:
            raise Failure(f"{differing} of the icon's pixels differ from {ICON_PNG}")


def rendered_screen(path):
    """A canvas-render PNG as rows of RGB triples, the way read_screen's screenshot rows compare."""
    ppm = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                         timeout=10).stdout
    return parse_ppm(ppm)[2]


def window_geometry(window):
    """(x, y, width, height) of the window on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                         check=True, timeout=10).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def too_large_a_scale_fits_the_screen():
    # 1280x1024 holds 640x480 once with room for a frame; --scale 3 would be 1920x1440.
    warning = f"{NAME}: --scale 3 does not fit the screen (1280x1024 usable); the window is at --scale 1"
    run = ProgramWindow(PROGRAM, NAME, args=["--scale", "3"], allowed_stderr={sound_notice(NAME), warning})
    with run:
        find_window(NAME, visible=True)
        x, y, width, height = poll("the window's geometry", 5, lambda: window_geometry(run.window))
        if (width, height) != (640, 480) or x < 0 or y < 0 or x + width > 1280 or y + height > 1024:
            raise Failure(f"the window is {width}x{height} at {x},{y}")
        run.close_request()
        run.ends_with(0, 5)
    if warning not in run.stderr_text:
        raise Failure(f"no warning: {run.stderr_text!r}")


def ticks_paint_what_the_renderer_paints():
    ticks = 786520
    with shown_window(["--ticks", str(ticks), "--scale", "1", "--volume", "0"]) as run:
        time.sleep(0.5)  # well after the opening note: the wait that follows must not count
        run.key("Return")
        time.sleep(0.3)
        shot = subprocess.run(["import", "-window", run.window, "ppm:-"], capture_output=True, timeout=10)
        live = parse_ppm(subprocess.run(["/usr/bin/convert", "ppm:-", "-depth", "8", "ppm:-"], input=shot.stdout,
                                        capture_output=True, check=True, timeout=10).stdout)[2]
    with tempfile.TemporaryDirectory() as work:
        png = os.path.join(work, "step.png")
        for steps in range(1, 200):
            subprocess.run([CANVAS_RENDER, NAME, "--ticks", str(ticks), "--steps", str(steps), "--png", png],
                           check=True, capture_output=True, timeout=30)
            if rendered_screen(png) == live:
                return
    raise Failure("the live screen is none of canvas-render's first 199 steps from the same clock reading")


if __name__ == "__main__":
    cases = [hidden_after_stillness, hidden_in_fullscreen, window_icon_is_the_programs_icon,
             too_large_a_scale_fits_the_screen]
    if CANVAS_RENDER:
        cases.append(ticks_paint_what_the_renderer_paints)
    sys.exit(run_cases(cases, label=f"{NAME} "))
