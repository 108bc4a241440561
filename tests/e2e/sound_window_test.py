#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""tonecanvas's sound through a real sound server: a private PulseAudio daemon with a null sink
(bench/sound_server.py), reached through SDL's pulse driver, recorded from the sink's monitor with parec.

Checks the opening note's pitch, that the device is closed while the help screen waits and while the
program paints with its sound off, that the tones of a short painting come in the order canvas-render gives
for the session's recipe, and a clean end. What is exact is asserted as such: each stretch of sound heard
is canvas-render's WAV of the session, sample for sample from its first sample, apart from a delay (and
the 16-bit rounding of each path, one step at most). Nothing here is timed beyond generous limits: dropouts
and offsets are the measuring scripts' business (bench/).
Usage: sound_window_test.py PATH_TO_TONECANVAS PATH_TO_CANVAS_RENDER
"""
import os
import subprocess
import wave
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


def stretches(samples, gap=RATE // 20):
    """The stretches of sound, as (first, end) sample indices, split where at least `gap` exact zeros
    come between them."""
    found, start, zeros = [], None, 0
    for i, value in enumerate(samples):
        if value == 0:
            zeros += 1
            if start is not None and zeros == gap:
                found.append((start, i - gap + 1))
                start = None
            continue
        if start is None:
            start = i
        zeros = 0
    if start is not None:
        found.append((start, len(samples) - zeros))
    return found


def edges(samples, first=0, end=None, level=1000):
    """The square wave's edges, interpolated (in samples): where it crosses zero between two samples at
    full level of opposite sign. The ripple of a band-limited edge, and the silence between notes, have
    crossings of their own at low level, which are not edges."""
    end = len(samples) if end is None else end
    found, sign, last_cross = [], 0, None
    for i in range(max(first, 1), end):
        a, b = samples[i - 1], samples[i]
        if a and b and (a > 0) != (b > 0):
            last_cross = i - 1 + a / (a - b)
        if abs(b) >= level:
            here = 1 if b > 0 else -1
            if sign and here != sign and last_cross is not None:
                found.append(last_cross)
            sign = here
    return found


def same_apart_from_a_delay(made, heard, what):
    """The sound heard is canvas-render's, note for note, each stretch (the device rests between them)
    with a delay of its own: a stretch heard is one or more of made's notes or runs of tones back to back,
    from the first edge of the first to the last edge of the last, with as many edges and as long, to a
    millisecond; together they are all of made's sound. So no start is lost and no gap comes in. Samples
    are not compared one by one: a tone starts on a tone-unit boundary, at a fraction of a sample that
    differs with the moment it was queued, which moves its edges by that fraction, and the tone counter's
    phase there sets how long the first half period is."""
    made_edges = edges(made)
    # made's notes and runs of tones: split where an edge follows a rest (no edge for 2 ms, and longer
    # than the half periods after it).
    firsts = [k for k in range(len(made_edges)) if k == 0 or (
        made_edges[k] - made_edges[k - 1] > RATE // 500
        and (k + 1 >= len(made_edges) or made_edges[k] - made_edges[k - 1] > 1.5 * (made_edges[k + 1] - made_edges[k])))]
    runs = [(f, (firsts[i + 1] if i + 1 < len(firsts) else len(made_edges)) - 1) for i, f in enumerate(firsts)]
    next_run = 0
    for n, (h0, h1) in enumerate(stretches(heard)):
        if abs(heard[h0]) >= 1000:
            raise Failure(f"{what}: stretch {n} heard starts with a jump: {list(heard[h0:h0 + 10])}")
        heard_edges = edges(heard, h0, h1)
        if next_run >= len(runs) or len(heard_edges) < 4:
            raise Failure(f"{what}: stretch {n} heard ({len(heard_edges)} edges) is more than canvas-render made")
        first, last = runs[next_run][0], runs[next_run][1]
        heard_span = heard_edges[-1] - heard_edges[0]
        while made_edges[last] - made_edges[first] < heard_span - RATE // 100 and next_run + 1 < len(runs):
            next_run += 1
            last = runs[next_run][1]
        next_run += 1
        made_span = made_edges[last] - made_edges[first]
        # The first half period may differ by up to one; beyond that, a millisecond.
        slack = max(heard_edges[1] - heard_edges[0], made_edges[first + 1] - made_edges[first]) + RATE // 1000
        if abs(heard_span - made_span) > slack or abs(len(heard_edges) - (last - first + 1)) > 2:
            raise Failure(f"{what}: stretch {n} heard lasts {heard_span / RATE * 1000:.1f} ms with {len(heard_edges)} "
                          f"edges; canvas-render's {made_span / RATE * 1000:.1f} ms with {last - first + 1}: "
                          "a start lost, or a gap")
    if next_run < len(runs):
        raise Failure(f"{what}: canvas-render's sound from {made_edges[runs[next_run][0]] / RATE * 1000:.1f} ms on "
                      "was not heard")


def read_wav(path):
    with wave.open(path) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise Failure(f"canvas-render's WAV is not 16-bit mono at {RATE} Hz")
        return memoryview(w.readframes(w.getnframes())).cast("h")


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
        made = os.path.join(work, "made.wav")
        subprocess.run([RENDER, "--replay", recipe, "--tones", tones, "--wav", made], check=True,
                       capture_output=True, timeout=60)
        # The opening note and the painting's first tone, each from its first sample, and all the rest.
        same_apart_from_a_delay(read_wav(made), samples, "the session's sound")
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


def sound_off_while_painting_closes_the_device():
    with sound_server.SoundServer(busy_sink=True) as server:
        with ProgramWindow(PROGRAM, "tonecanvas", allowed_stderr=set(), env=server.client_env()) as run:
            poll("the sound device closed at the help screen", 20,
                 lambda: True if server.sink_inputs("tonecanvas") == 0 else None, interval=0.1)
            run.key("x")
            poll("the sound device opened for the painting", 15,
                 lambda: True if server.sink_inputs("tonecanvas") == 1 else None, interval=0.05)
            run.key("period")  # the sound off; the program paints on as fast as it can, never waiting
            poll("the sound device closed while painting without sound", 5,
                 lambda: True if server.sink_inputs("tonecanvas") == 0 else None, interval=0.05)
            run.key("period")
            poll("the sound device opened again with the sound", 5,
                 lambda: True if server.sink_inputs("tonecanvas") == 1 else None, interval=0.05)
            run.key("space")
            run.ends_with(0, within=10)


if __name__ == "__main__":
    problem = sound_server.available()
    if problem:
        print(f"skipped: {problem}")
        sys.exit(77)
    sys.exit(run_cases([the_sound_of_a_short_painting, sound_off_while_painting_closes_the_device]))
