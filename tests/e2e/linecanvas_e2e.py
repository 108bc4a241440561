#!/usr/bin/env python3
"""linecanvas in a real window on an X display (run under Xvfb by run_window_test.sh).

Checks, on screenshots of the window, the help screen's rows and colours, that a key (ESC included) starts
the pictures (the frame in colour 11 with lines in many colours), that SPACE holds a picture until a key and
that ESC at that wait does not end the program, and that ESC after a picture ends it with exit status 0.
Usage: linecanvas_e2e.py PATH_TO_LINECANVAS
"""
import os
import subprocess
import sys
import time

PROGRAM = sys.argv[1]
WIDTH, HEIGHT = 640, 480
PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
    (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
    (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
COLOUR_OF = {rgb: i for i, rgb in enumerate(PALETTE)}
# The only message the program may print: on a machine without a sound card.
ALLOWED_STDERR = {"linecanvas: no sound device; running silently"}

# Text row r (1..30) covers pixel rows 16(r-1) .. 16r-1; the colour of each row of the help screen. Every
# other row is empty.
HELP_ROWS = {7: 11, 8: 11, 9: 11, **{r: 15 for r in range(11, 18)}, 21: 10, 25: 3}
# In the key rows the ">" stands in column 12 and "=" in column 21: columns 1 to 11 stay empty.
KEY_ROWS = range(12, 17)


class Failure(Exception):
    pass


def poll(what, timeout, attempt, interval=0.05):
    """Calls attempt() until it returns something other than None; fails after `timeout` seconds."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = attempt()
            if result is not None:
                return result
        except (subprocess.CalledProcessError, ValueError) as error:
            last_error = error
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))
        time.sleep(interval)


def parse_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit P6 image")
    w, h = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    if len(pixels) < w * h * 3:
        raise ValueError("short image")
    return w, h, pixels


class Run:
    """One run of the program, with its window."""

    def __init__(self):
        self.process = subprocess.Popen([PROGRAM], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        out = subprocess.run(["xdotool", "search", "--sync", "--name", "^linecanvas$"], check=True,
                             capture_output=True, text=True, timeout=20).stdout.split()
        self.window = out[0]

    def screen(self):
        """The 640x480 screen as rows of colour indices, from a screenshot of the window (scaled by a whole
        number and centred, as the window shows it); None while the window is not shown."""
        shot = subprocess.run(["import", "-window", self.window, "ppm:-"], capture_output=True, timeout=10)
        if shot.returncode != 0:
            return None
        ppm = subprocess.run(["/usr/bin/convert", "ppm:-", "-depth", "8", "ppm:-"], input=shot.stdout,
                             capture_output=True, check=True, timeout=10).stdout
        w, h, pixels = parse_ppm(ppm)
        scale = min(w // WIDTH, h // HEIGHT)
        if scale < 1:
            return None
        x0, y0 = (w - WIDTH * scale) // 2, (h - HEIGHT * scale) // 2
        rows = []
        for y in range(HEIGHT):
            base = ((y0 + y * scale + scale // 2) * w + x0 + scale // 2) * 3
            row = []
            for x in range(WIDTH):
                i = base + x * scale * 3
                rgb = (pixels[i], pixels[i + 1], pixels[i + 2])
                if rgb not in COLOUR_OF:
                    raise Failure(f"pixel ({x}, {y}) has {rgb}, not a palette colour")
                row.append(COLOUR_OF[rgb])
            rows.append(row)
        return rows

    def key(self, name):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=10)

    def running(self):
        return self.process.poll() is None

    def ends_with(self, status, within):
        try:
            self.process.wait(timeout=within)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"did not end within {within} s")
        stderr = self.process.stderr.read()
        stdout = self.process.stdout.read()
        unexpected = [line for line in stderr.splitlines() if line not in ALLOWED_STDERR]
        if self.process.returncode != status or unexpected or stdout:
            raise Failure(f"ended with status {self.process.returncode}, stdout {stdout!r}, stderr {stderr!r}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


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


def wait_for(run, what, problems_of, timeout=15):
    state = {"problems": ["no screenshot"]}

    def attempt():
        screen = run.screen()
        if screen is None:
            return None
        state["problems"] = problems_of(screen)
        return screen if not state["problems"] else None

    try:
        return poll(what, timeout, attempt)
    except Failure as failure:
        raise Failure(f"{failure}: {'; '.join(state['problems'])}")


def escape_after_a_picture_ends_the_program():
    run = Run()
    try:
        wait_for(run, "the help screen", help_screen_problems)
        run.key("Escape")  # at the help screen it only starts the pictures
        wait_for(run, "a picture", picture_problems)
        time.sleep(1.5)
        if not run.running():
            raise Failure("ESC at the help screen ended the program")
        run.key("Escape")
        run.ends_with(0, within=5)
    finally:
        run.stop()


def space_holds_the_picture_until_a_key():
    run = Run()
    try:
        wait_for(run, "the help screen", help_screen_problems)
        run.key("x")
        wait_for(run, "a picture", picture_problems)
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
    finally:
        run.stop()


def main():
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display")
        return 77
    cases = [escape_after_a_picture_ends_the_program, space_holds_the_picture_until_a_key]
    failed = 0
    for case in cases:
        start = time.monotonic()
        try:
            case()
            print(f"ok   {case.__name__} ({time.monotonic() - start:.1f} s)")
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            failed += 1
            print(f"FAIL {case.__name__}: {failure}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
