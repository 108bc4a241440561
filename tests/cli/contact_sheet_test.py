#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""canvas-render --contact-sheet: each cell is the very picture --png gives for its clock reading, with the
reading written under it; scaled sheets are the same pixels as squares; what cannot make a sheet is refused
in one line with status 2.
Usage: contact_sheet_test.py CANVAS_RENDER
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from indexed_png import read_indexed_png  # noqa: E402

canvas_render = sys.argv[1]
MARGIN, LABEL = 16, 24
failures = []


def render(*args):
    return subprocess.run([canvas_render, *args], capture_output=True, text=True, timeout=120)


def cell(rows, index, columns, scale=1):
    """The picture of cell `index`, read back at scale 1 from its top left pixel of each square."""
    x0 = (MARGIN + (index % columns) * (640 + MARGIN)) * scale
    y0 = (MARGIN + (index // columns) * (480 + LABEL + MARGIN)) * scale
    return [rows[y0 + y * scale][x0:x0 + 640 * scale:scale] for y in range(480)]


def label_has_text(rows, index, columns):
    x0 = MARGIN + (index % columns) * (640 + MARGIN)
    y0 = MARGIN + (index // columns) * (480 + LABEL + MARGIN) + 480
    return any(15 in rows[y][x0:x0 + 640] for y in range(y0, y0 + LABEL))


with tempfile.TemporaryDirectory() as work:
    sheet = os.path.join(work, "sheet.png")
    single = os.path.join(work, "single.png")
    # (program, first reading, steps, COLSxROWS, --scale, cells compared): the last day's tick wraps to 0.
    cases = [
        ("tonecanvas", 786520, 600, "4x3", None, [0, 5, 11]),
        ("linecanvas", 1573039, 1, "3x1", "2", [0, 1, 2]),
    ]
    for program, ticks, steps, size, scale, compared in cases:
        columns, sheet_rows = (int(n) for n in size.split("x"))
        args = [program, "--ticks", str(ticks), "--steps", str(steps), "--contact-sheet", size, "--png", sheet]
        if scale:
            args += ["--scale", scale]
        result = render(*args)
        if result.returncode != 0:
            failures.append(f"{' '.join(args)}: status {result.returncode}: {result.stderr.strip()}")
            continue
        header, rows = read_indexed_png(sheet)
        s = int(scale or 1)
        expected = ((MARGIN + columns * (640 + MARGIN)) * s, (MARGIN + sheet_rows * (480 + LABEL + MARGIN)) * s)
        if (header[0], header[1]) != expected:
            failures.append(f"{program} {size}: sheet is {header[0]}x{header[1]}, not {expected[0]}x{expected[1]}")
            continue
        for index in compared:
            reading = (ticks + index) % 1573041
            single_args = [program, "--ticks", str(reading), "--steps", str(steps), "--png", single]
            if render(*single_args).returncode != 0:
                failures.append(f"{' '.join(single_args)} failed")
                continue
            if cell(rows, index, columns, s) != read_indexed_png(single)[1]:
                failures.append(f"{program} {size} cell {index} is not --ticks {reading}'s picture")
            elif s == 1 and not label_has_text(rows, index, columns):
                failures.append(f"{program} {size} cell {index} has no reading written under it")
            else:
                print(f"ok   {program} {size} cell {index} = --ticks {reading}")

    refused = [
        (["--contact-sheet", "4", "--png", sheet], "is not COLSxROWS"),
        (["--contact-sheet", "0x3", "--png", sheet], "not in the range 1 to 64"),
        (["--contact-sheet", "2x2", "--keys", "a@0", "--png", sheet], "takes no --keys"),
        (["--contact-sheet", "2x2", "--wav", os.path.join(work, "x.wav"), "--png", sheet], "--wav is for a single run"),
        (["--contact-sheet", "2x2"], "--png FILE"),
        (["--contact-sheet", "40x3", "--png", sheet], "more than 16384 a side"),
    ]
    for args, words in refused:
        result = render("tonecanvas", *args)
        lines = result.stderr.strip().splitlines()
        if result.returncode != 2 or len(lines) != 1 or words not in lines[0]:
            failures.append(f"{' '.join(args)}: status {result.returncode}, {result.stderr.strip()!r}")
        else:
            print(f"ok   refused: {lines[0]}")
    replay = render("--replay", os.devnull, "--contact-sheet", "2x2", "--png", sheet)
    if replay.returncode != 2 or "--replay excludes --contact-sheet" not in replay.stderr:
        failures.append(f"--replay with --contact-sheet: status {replay.returncode}, {replay.stderr.strip()!r}")

for failure in failures:
    print("FAIL", failure)
print(f"{'FAILED' if failures else 'passed'}")
sys.exit(1 if failures else 0)
