#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The end of a program as the user sees it (run under Xvfb with a window manager by run_window_test.sh).

After the key that ends the program, the window's contents are read again and again (through the X server's
Composite extension, which also keeps the window's last picture after it has gone) until the program has
ended. Checked for each case: the last picture the window showed is the final picture of the session, as
canvas-render --replay of its --record file paints it; once that picture is up it stays until the window goes;
status 0 and no message. The cases: both programs' own ending keys,
tonecanvas with its sound off (no tones left to play out) and through SDL's renderer, an end typed during a centre sweep and one
typed right after it, and linecanvas's Ctrl+Break at its wait. Each case prints the pictures seen after the
key: when the last few came (seconds after the key) and how many pixels differ from the final picture.
Usage: end_picture_test.py PROGRAM_PATH CANVAS_RENDER_PATH
"""
import os
import subprocess
import sys
import tempfile
import time

from capture_e2e import png_pixels
from window_harness import (Failure, WindowContents, check_ending, find_window, press_key, run_cases,
                            sound_notice)

PROGRAM = sys.argv[1]
RENDER = sys.argv[2]
NAME = os.path.basename(PROGRAM)
# The disk driver: a sound device that really pulls, paced in real time, where no sound card is.
DISK_SOUND = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.devnull}
DISK_NOTICES = {"CRITICAL: You are using the SDL disk i/o audio driver!",
                f"CRITICAL:  Writing to file [{os.devnull}]."}


def differing(a, b):
    return sum(1 for x, y in zip(a, b) if x != y)


def ends_as_replayed(keys, environment=None):
    """Types `keys` ((xdotool key, pause after) pairs; the last one ends the program), reads the window's
    contents until the program ends and checks them against the replay of the session's record. The program
    runs with `environment` added to the test's."""
    with tempfile.TemporaryDirectory(prefix="end-picture-") as folder:
        record = os.path.join(folder, "session.jsonl")
        env = dict(os.environ, HOME=folder, **(environment or {}))
        process = subprocess.Popen([PROGRAM, "--record", record], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        contents = None
        try:
            window = find_window(NAME)
            contents = WindowContents(window)
            time.sleep(0.5)
            for key, pause in keys[:-1]:
                press_key(window, key)
                time.sleep(pause)
            press_key(window, keys[-1][0])
            typed = time.monotonic()
            seen = []  # (seconds after the key, raw pixels), each different from the one before
            gone_at = None
            while process.poll() is None:
                if gone_at is None and not contents.mapped():
                    gone_at = time.monotonic() - typed
                raw = contents.raw()
                if not seen or raw != seen[-1][1]:
                    seen.append((time.monotonic() - typed, raw))
                time.sleep(0.005)
            ended_at = time.monotonic() - typed
            process.wait()
            check_ending(process.returncode, process.stdout.read(), process.stderr.read(), 0,
                         {sound_notice(NAME)} | (DISK_NOTICES if environment == DISK_SOUND else set()))
            last = contents.raw()
            if not seen or last != seen[-1][1]:
                seen.append((ended_at, last))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            if contents is not None:
                contents.close()
        final_png = os.path.join(folder, "final.png")
        subprocess.run([RENDER, "--replay", record, "--png", final_png], check=True, timeout=120)
        final = png_pixels(final_png)
        last_raw = seen[-1][1]
        shown = contents.screen(last_raw)
        # The pictures just before the last one, for the report.
        report = ", ".join(f"{at:.2f} s: {differing(contents.screen(raw), final)}" for at, raw in seen[-5:])
        print(f"     last pictures after the key (s: pixels unlike the final): {report}; window gone after "
              f"{'?' if gone_at is None else f'{gone_at:.2f}'} s, process ended after {ended_at:.2f} s")
        if shown != final:
            raise Failure(f"the window's last picture differs from the replay's final picture in "
                          f"{differing(shown, final)} pixels")
        if next(i for i, (_, raw) in enumerate(seen) if raw == last_raw) != len(seen) - 1:
            raise Failure("the final picture did not stay until the window went")


def tonecanvas_space():
    ends_as_replayed([("x", 1.0), ("space", 0)])


def tonecanvas_space_with_a_sound_device():
    ends_as_replayed([("x", 1.0), ("space", 0)], DISK_SOUND)


def tonecanvas_space_through_the_renderer():
    ends_as_replayed([("x", 1.0), ("space", 0)], {"CANVAS_PRESENT": "gpu"})


def tonecanvas_space_with_the_sound_off():
    # Without sound the program paints as fast as it can: the last rectangles come within the last refresh.
    ends_as_replayed([("x", 0.5), ("period", 0.5), ("space", 0)])


def tonecanvas_end_typed_during_a_sweep():
    # Taken one a step once the sweep is over, as a new user typed them.
    ends_as_replayed([("x", 1.0), ("0", 2.0), ("period", 0), ("period", 0), ("space", 0)], DISK_SOUND)


def tonecanvas_end_right_after_a_sweep():
    ends_as_replayed([("x", 1.0), ("0", 0.05), ("space", 0)])


def linecanvas_esc():
    ends_as_replayed([("a", 1.5), ("Escape", 0)], DISK_SOUND)


def linecanvas_break_at_the_wait():
    ends_as_replayed([("a", 0.3), ("space", 2.5), ("ctrl+Pause", 0)])


if __name__ == "__main__":
    cases = {
        "tonecanvas": [tonecanvas_space, tonecanvas_space_with_a_sound_device, tonecanvas_space_through_the_renderer,
                       tonecanvas_space_with_the_sound_off, tonecanvas_end_typed_during_a_sweep,
                       tonecanvas_end_right_after_a_sweep],
        "linecanvas": [linecanvas_esc, linecanvas_break_at_the_wait],
    }[NAME]
    sys.exit(run_cases(cases, f"{NAME} "))
