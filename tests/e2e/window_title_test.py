#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the window's title tells the user (run under Xvfb by run_window_test.sh): after F12, "picture saved
to PATH" or "picture not saved: WHY" for a few seconds, then the program's name again, the picture itself
untouched; at linecanvas's wait after a picture, that it waits for a key, and not any more once a key ended
the wait; that a --record stopped. The help screen's wait, which says so on the screen, leaves the title
alone.
Usage: window_title_test.py PROGRAM_PATH
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from window_harness import Failure, ProgramWindow, find_window, poll, run_cases

PROGRAM = sys.argv[1]
NAME = os.path.basename(PROGRAM)
DASH = "-"


def title(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True, check=True,
                          timeout=10).stdout.rstrip("\n")


def title_becomes(window, what, pattern, timeout=5):
    return poll(what, timeout, lambda: title(window) if re.fullmatch(pattern, title(window)) else None)


def run_with_pictures(folder, pictures):
    """The program with its pictures going to `pictures`."""
    env = dict(os.environ, XDG_PICTURES_DIR=pictures, HOME=folder)
    return subprocess.Popen([PROGRAM], env=env, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def stopped_saying(process, failure):
    """The failure, with what the program wrote to standard error (it names each picture saved or not)."""
    process.kill()
    _, stderr = process.communicate()
    return Failure(f"{failure}; the program wrote {stderr!r}")


def f12_says_where_the_picture_went():
    with tempfile.TemporaryDirectory() as folder:
        pictures = os.path.join(folder, "pictures")
        os.mkdir(pictures)
        process = run_with_pictures(folder, pictures)
        try:
            window = find_window(NAME)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "x"], check=True, timeout=10)
            time.sleep(0.5)
            if title(window) != NAME:
                raise Failure(f"title {title(window)!r} while painting")
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "F12"], check=True, timeout=10)
            # A busy machine may keep the program from its next step, where the picture is taken, for a while.
            shown = title_becomes(window, "the title to say the picture is saved",
                                  rf"{NAME} {DASH} picture saved to {re.escape(pictures)}/{NAME}-\d{{8}}-\d{{6}}\.png",
                                  timeout=20)
            saved = shown.split(" saved to ", 1)[1]
            if not os.path.isfile(saved):
                raise Failure(f"the title names {saved}, which is not there")
            noted = time.monotonic()
            title_becomes(window, "the title to be the name again", re.escape(NAME), timeout=10)
            if time.monotonic() - noted < 2:
                raise Failure("the note went from the title within 2 s")
        except Failure as failure:
            raise stopped_saying(process, failure)
        finally:
            process.kill()
            process.wait()


def f12_says_when_the_picture_was_not_saved():
    with tempfile.TemporaryDirectory() as folder:
        # A folder where no file can be made, whoever runs the test (root included).
        process = run_with_pictures(folder, "/proc")
        try:
            window = find_window(NAME)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "x"], check=True, timeout=10)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "F12"], check=True, timeout=10)
            title_becomes(window, "the title to say the picture was not saved",
                          rf"{NAME} {DASH} picture not saved: .+", timeout=20)
        except Failure as failure:
            raise stopped_saying(process, failure)
        finally:
            process.kill()
            process.wait()


def record_that_stops_says_so():
    """--record to a full device: the title says the recording stopped, and the run, ended as usual, exits 1."""
    with tempfile.TemporaryDirectory() as folder:
        process = subprocess.Popen([PROGRAM, "--record", "/dev/full"], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            window = find_window(NAME)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "x"], check=True, timeout=10)
            title_becomes(window, "the title to say the recording stopped",
                          rf"{NAME} {DASH} recording stopped: No space left on device", timeout=20)
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+Pause", "a"], check=True,
                           timeout=10)
            _, stderr = process.communicate(timeout=20)
            if process.returncode != 1 or "recording stopped" not in stderr:
                raise Failure(f"status {process.returncode}, {stderr!r}")
        except (Failure, subprocess.TimeoutExpired) as failure:
            raise stopped_saying(process, failure)
        finally:
            process.kill()
            process.wait()


def linecanvas_wait_says_so():
    with ProgramWindow(PROGRAM, NAME) as run:
        time.sleep(0.5)
        if title(run.window) != NAME:
            raise Failure(f"title {title(run.window)!r} at the help screen")
        run.key("a")
        run.key("space")  # wait mode after the next picture
        title_becomes(run.window, "the title to say the program waits", rf"{NAME} {DASH} waiting for a key",
                      timeout=20)
        run.key("b")  # ends the wait and the wait mode
        title_becomes(run.window, "the title to be the name again", re.escape(NAME))


if __name__ == "__main__":
    cases = [f12_says_where_the_picture_went, f12_says_when_the_picture_was_not_saved, record_that_stops_says_so]
    if NAME == "linecanvas":
        cases.append(linecanvas_wait_says_so)
    sys.exit(run_cases(cases, f"{NAME} "))
