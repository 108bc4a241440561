#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""tonecanvas's sound through a real sound server: a private PulseAudio daemon with a null sink
(bench/sound_server.py), reached through SDL's pulse driver, recorded from the sink's monitor with parec.

Checks the opening note's pitch, that the device is closed while the help screen waits, that the tones of
a short painting come in the order canvas-render gives for the session's recipe, and a clean end. Nothing
here is timed beyond generous limits: dropouts and offsets are the measuring scripts' business.
Usage: sound_window_test.py PATH_TO_TONECANVAS PATH_TO_CANVAS_RENDER
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import sound_server  # noqa: E402
from window_harness import Failure, ProgramWindow, poll, run_cases

PROGRAM, RENDER = sys.argv[1], sys.argv[2]
RATE = sound_server.RATE
OPENING_NOTE_HZ = 1193182 / 1004  # "o4l24d"


def read_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    return memoryview(data[:len(data) // 2 * 2]).cast("h")


def half_periods(samples, start=0, end=None):
    """The square wave's sign changes as (time in samples, interpolated), split where exact silence
    interrupts the sound: a list of runs of crossing times."""
    end = len(samples) if end is None else end
    runs, crossings, previous, zeros = [], [], 0, 0
    for i in range(start, end):
        value = samples[i]
        if value == 0:
            zeros += 1
            if zeros == 32 and crossings:
                runs.append(crossings)
                crossings = []
            continue
        if previous and (value > 0) != (previous > 0) and zeros < 32:
            crossings.append(i - 1 + previous / (previous - value) if zeros == 0 else i)
        previous, zeros = value, 0
    if crossings:
        runs.append(crossings)
    return runs


def segments(runs):
    """Stretches of steady pitch, as (frequency, half periods): neighbouring half periods that agree within
    4 % belong together; a half period that spans a change of tone forms a stretch of its own."""
    found = []
    for crossings in runs:
        current = []
        for a, b in zip(crossings, crossings[1:]):
            half = b - a
            if current and abs(half - sum(current) / len(current)) > 0.04 * sum(current) / len(current):
                found.append((RATE * len(current) / (2 * sum(current)), len(current)))
                current = []
            current.append(half)
        if current:
            found.append((RATE * len(current) / (2 * sum(current)), len(current)))
    return found


def same_pitch(a, b):
    return abs(a - b) <= 0.04 * b


def longest_common(expected, heard):
    """The length of the longest common subsequence of two pitch lists, pitches equal within 4 %."""
    previous = [0] * (len(heard) + 1)
    for e in expected:
        current = [0]
        for j, h in enumerate(heard):
            current.append(previous[j] + 1 if same_pitch(h, e) else max(previous[j + 1], current[j]))
        previous = current
    return previous[-1]


def merged(pitches):
    out = []
    for p in pitches:
        if not out or not same_pitch(p, out[-1]):
            out.append(p)
    return out


def the_sound_of_a_short_painting():
    with sound_server.SoundServer(busy_sink=True) as server, tempfile.TemporaryDirectory() as work:
        raw = os.path.join(work, "monitor.raw")
        recipe = os.path.join(work, "session.recipe")
        recorder = server.record(raw)
        try:
            with ProgramWindow(PROGRAM, "tonecanvas", allowed_stderr=set(), args=["--record", recipe],
                               env=server.client_env()) as run:
                # The opening note: a fresh stream may wait a couple of seconds for the server.
                poll("the opening note", 20, lambda: True if any(read_samples(raw)) else None, interval=0.2)
                if server.sink_inputs("tonecanvas") != 1:
                    raise Failure("the program plays no stream into the server")
                # Rung out, the device is closed while the help screen waits for its key.
                poll("the sound device closed at the help screen", 15,
                     lambda: True if server.sink_inputs("tonecanvas") == 0 else None, interval=0.1)
                run.key("x")
                poll("the sound device opened for the painting", 15,
                     lambda: True if server.sink_inputs("tonecanvas") == 1 else None, interval=0.05)
                time.sleep(1.5)
                run.key("space")
                run.ends_with(0, within=10)
            poll("the stream gone", 10, lambda: True if server.sink_inputs("tonecanvas") == 0 else None, interval=0.1)
            time.sleep(0.5)  # what the server still held reaches the recorder
        finally:
            recorder.terminate()
            recorder.wait()

        samples = read_samples(raw)
        runs = half_periods(samples)
        if not runs:
            raise Failure("nothing was heard")
        # The note: the first steady stretch (the edges' band-limited ripple makes a few short ones around
        # it). Its length is not checked: this server loses the first pull or so of a fresh stream.
        pitch = next(f for f, n in segments(runs) if n >= 8)
        if abs(pitch - OPENING_NOTE_HZ) > 0.005 * OPENING_NOTE_HZ:
            raise Failure(f"the opening note sounds at {pitch:.1f} Hz, not {OPENING_NOTE_HZ:.1f} Hz")

        tones = os.path.join(work, "tones.txt")
        subprocess.run([RENDER, "--replay", recipe, "--tones", tones], check=True, capture_output=True,
                       timeout=60)
        with open(tones) as f:
            divisors = [int(line.split()[0]) for line in f if line.strip()]
        expected = merged([1193182 / d for d in divisors[1:]])  # after the opening note
        heard = merged([f for f, halves in segments(runs) if halves >= 2 or f < 300])[1:]
        if len(expected) < 20:
            raise Failure(f"only {len(expected)} tones were played")
        common = longest_common(expected, heard)
        # A tone of the lowest pitches may show less than one clean half period, and a dropout on a busy
        # machine can break a change of tone into odd pitches: nearly all are heard, in order, and little
        # else is.
        if common < 0.9 * len(expected) or len(heard) > 1.1 * len(expected) + 3:
            raise Failure(f"{common} of {len(expected)} tones heard in canvas-render's order; "
                          f"{len(heard)} pitches heard")
        print(f"     {common} of {len(expected)} tones in canvas-render's order; opening note {pitch:.2f} Hz")


if __name__ == "__main__":
    problem = sound_server.available()
    if problem:
        print(f"skipped: {problem}")
        sys.exit(77)
    sys.exit(run_cases([the_sound_of_a_short_painting]))
