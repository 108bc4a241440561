#!/usr/bin/env python3
"""tonecanvas in a real window on an X display (run under Xvfb by run_window_test.sh).

Checks, on screenshots of the window, the help screen's colours row by row, that a key starts the painting
(rectangles in many colours), and that SPACE, a close request from the window manager's side, SIGTERM and
a double Ctrl+C each end the program promptly with exit status 0.
Usage: tonecanvas_window_test.py PATH_TO_TONECANVAS
"""
import ctypes
import os
import signal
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
# The only message the program may print on a machine without a sound card.
ALLOWED_STDERR = {"tonecanvas: no sound device; running silently"}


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


class Run:
    """One run of the program, with its window."""

    def __init__(self):
        self.process = subprocess.Popen([PROGRAM], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        out = subprocess.run(["xdotool", "search", "--sync", "--name", "^tonecanvas$"], check=True,
                             capture_output=True, text=True, timeout=20).stdout.split()
        self.window = out[0]

    def screen(self, size=None):
        """The 640x480 screen as colour indices, read from a screenshot of the window; None while the window
        is not shown or not of the `size` wanted. The picture is scaled by the largest whole number that fits
        and centred, with black around it."""
        shot = subprocess.run(["import", "-window", self.window, "ppm:-"], capture_output=True, timeout=10)
        if shot.returncode != 0:
            return None
        # ImageMagick's own converter turns whatever import wrote into plain 8-bit PPM.
        ppm = subprocess.run(["/usr/bin/convert", "ppm:-", "-depth", "8", "ppm:-"], input=shot.stdout,
                             capture_output=True, check=True, timeout=10).stdout
        w, h, pixels = parse_ppm(ppm)
        scale = min(w // WIDTH, h // HEIGHT)
        if scale < 1 or (size is not None and (w, h) != size):
            return None
        x0, y0 = (w - WIDTH * scale) // 2, (h - HEIGHT * scale) // 2
        for x, y in ((0, 0), (w - 1, h - 1), (x0 - 1, y0 - 1), (x0 + WIDTH * scale, y0 + HEIGHT * scale)):
            if 0 <= x < w and 0 <= y < h and pixels[(y * w + x) * 3:(y * w + x) * 3 + 3] != b"\0\0\0":
                raise ValueError(f"the border at ({x}, {y}) is not black")
        rows = []
        for y in range(HEIGHT):
            row = []
            base = ((y0 + y * scale + scale // 2) * w + x0 + scale // 2) * 3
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

    def close_request(self):
        send_delete_window(int(self.window))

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


def send_delete_window(window):
    """Asks the window to close as a window manager does: a WM_DELETE_WINDOW client message."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("cannot open the X display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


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
    state = {"problems": ["no screenshot"]}

    def attempt():
        screen = run.screen(size)
        if screen is None:
            return None
        state["problems"] = help_screen_problems(screen)
        return screen if not state["problems"] else None

    try:
        return poll("the help screen", 15, attempt)
    except Failure as failure:
        raise Failure(f"{failure}: {'; '.join(state['problems'])}")


def wait_for_painting(run, colours=8, size=None):
    def attempt():
        screen = run.screen(size)
        if screen is None:
            return None
        seen = {c for row in screen for c in row}
        return seen if len(seen) >= colours else None

    return poll(f"rectangles in {colours} colours", 15, attempt)


def space_ends_the_painting():
    run = Run()
    try:
        wait_for_help_screen(run)
        run.key("x")
        wait_for_painting(run)
        run.key("space")
        run.ends_with(0, within=5)
    finally:
        run.stop()


def close_request_ends_the_painting():
    run = Run()
    try:
        wait_for_help_screen(run)
        run.key("x")
        wait_for_painting(run)
        run.close_request()
        run.ends_with(0, within=5)
    finally:
        run.stop()


def resize(run, width, height):
    subprocess.run(["xdotool", "windowsize", run.window, str(width), str(height)], check=True, timeout=10)


def resized_window_shows_whole_multiples_and_f11_stays_with_the_window():
    run = Run()
    try:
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
    finally:
        run.stop()


def sigterm_ends_the_help_screen():
    run = Run()
    try:
        wait_for_help_screen(run)
        run.process.send_signal(signal.SIGTERM)
        run.ends_with(0, within=5)
    finally:
        run.stop()


def double_ctrl_c_ends_the_painting():
    run = Run()
    try:
        wait_for_help_screen(run)
        run.key("x")
        wait_for_painting(run)
        run.process.send_signal(signal.SIGINT)
        run.process.send_signal(signal.SIGINT)
        run.ends_with(0, within=5)
    finally:
        run.stop()


def main():
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display")
        return 77
    cases = [space_ends_the_painting, close_request_ends_the_painting,
             resized_window_shows_whole_multiples_and_f11_stays_with_the_window, sigterm_ends_the_help_screen,
             double_ctrl_c_ends_the_painting]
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
