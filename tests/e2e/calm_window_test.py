#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""--calm in a real window (run under Xvfb by run_window_test.sh): tonecanvas with its sound off repaints most
of the screen many times a second; with --calm the window shows at most three such pictures a second.
The window is filmed at 30 frames a second with ffmpeg and the frames that differ from the one before are
counted.
Usage: calm_window_test.py TONECANVAS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from window_harness import Failure, ProgramWindow, run_cases

PROGRAM = sys.argv[1]
NAME = os.path.basename(PROGRAM)
SECONDS = 3


def new_pictures_a_second(args):
    with ProgramWindow(PROGRAM, NAME, args=["--ticks", "0", "--scale", "1", *args]) as run:
        time.sleep(0.8)
        run.key("space")
        time.sleep(0.3)
        run.key("period")  # sound off: as fast as drawing allows
        time.sleep(1.0)
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", run.window], check=True, capture_output=True, text=True,
            timeout=10).stdout.split())
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-framerate", "30", "-video_size",
                            f"{geometry['WIDTH']}x{geometry['HEIGHT']}", "-i",
                            f"{os.environ['DISPLAY']}+{geometry['X']},{geometry['Y']}", "-t", str(SECONDS),
                            "-vf", "mpdecimate=hi=1:lo=1:frac=0", "-vsync", "vfr", os.path.join(work, "f%03d.png")],
                           check=True, timeout=30)
            return (len(os.listdir(work)) - 1) / SECONDS  # the first frame is no change


def at_most_three_large_changes_a_second():
    free = new_pictures_a_second([])
    calm = new_pictures_a_second(["--calm"])
    print(f"     {free:.1f} new pictures a second, {calm:.1f} with --calm")
    if free < 8:
        raise Failure(f"only {free:.1f} new pictures a second without --calm: nothing to calm down")
    if calm > 3.4:
        raise Failure(f"{calm:.1f} new pictures a second with --calm")


if __name__ == "__main__":
    if shutil.which("ffmpeg") is None:
        print("skipped: ffmpeg is not installed")
        sys.exit(77)
    sys.exit(run_cases([at_most_three_large_changes_a_second], label=f"{NAME} "))
