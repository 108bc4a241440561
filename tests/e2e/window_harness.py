# SPDX-License-Identifier: GPL-2.0-or-later
"""What the real-window tests share: starting a program and finding its window, reading the 640x480 screen
back from a screenshot as colour indices, keys, the window manager's close request, the checks at the end
of a run, and the loop that runs the cases.

Needs an X display (Xvfb under run_window_test.sh), xdotool, ImageMagick's import and convert, and libX11.
"""
import ctypes
import os
import subprocess
import time

WIDTH, HEIGHT = 640, 480
PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
    (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
    (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
COLOUR_OF = {rgb: i for i, rgb in enumerate(PALETTE)}


class Failure(Exception):
    pass


def sound_notice(name):
    """The only line a program may print: on a machine without a sound card."""
    return f"{name}: no sound device; running silently"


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


def read_screen(window, size=None, check_border=False):
    """The 640x480 screen as rows of colour indices, read from a screenshot of the window; None while the
    window is not shown or not of the `size` wanted. The picture is scaled by the largest whole number that
    fits and centred; with `check_border`, the black around it is checked too (a ValueError, so that a
    poll takes another screenshot)."""
    shot = subprocess.run(["import", "-window", window, "ppm:-"], capture_output=True, timeout=10)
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
    if check_border:
        def in_picture(x, y):
            return x0 <= x < x0 + WIDTH * scale and y0 <= y < y0 + HEIGHT * scale

        # Only points outside the picture: a window of exactly the picture's size has no border, and its
        # corners are the painting's own pixels.
        for x, y in ((0, 0), (w - 1, h - 1), (x0 - 1, y0 - 1), (x0 + WIDTH * scale, y0 + HEIGHT * scale)):
            if (0 <= x < w and 0 <= y < h and not in_picture(x, y)
                    and pixels[(y * w + x) * 3:(y * w + x) * 3 + 3] != b"\0\0\0"):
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


def press_key(window, name, clear_modifiers=True):
    """Focuses the window and types one key (xdotool's name, e.g. "space" or "ctrl+Pause")."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    options = ["--clearmodifiers"] if clear_modifiers else []
    subprocess.run(["xdotool", "key", *options, name], check=True, timeout=10)


def send_delete_window(window):
    """Asks the window to close as a window manager does when the user closes it: a WM_DELETE_WINDOW
    client message."""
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


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong))]


def cursor_visible():
    """Whether the X server shows any pointer at all: some pixel of its current cursor image (XFixes) is
    not fully transparent."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xfixes = ctypes.cdll.LoadLibrary("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("cannot open the X display")
    try:
        image = xfixes.XFixesGetCursorImage(display)
        if not image:
            raise Failure("the X server gives no cursor image")
        cursor = image.contents
        # Each pixel is 32-bit ARGB in an unsigned long.
        visible = any((cursor.pixels[i] >> 24) & 0xFF for i in range(cursor.width * cursor.height))
        x11.XFree(image)
        return visible
    finally:
        x11.XCloseDisplay(display)


def check_ending(returncode, stdout, stderr, status, allowed_stderr):
    """Fails unless the program ended with `status`, printed nothing and wrote only allowed lines to stderr."""
    unexpected = [line for line in stderr.splitlines() if line not in allowed_stderr]
    if returncode != status or unexpected or stdout:
        raise Failure(f"ended with status {returncode}, stdout {stdout!r}, stderr {stderr!r}")


def find_window(name, visible=False):
    """The id of the window titled `name`, waiting for it to appear. A search can fail with an X error when
    another window goes away while it looks (a program of the case before ending): it is tried again."""
    options = ["--onlyvisible"] if visible else []
    for attempt in range(3):
        found = subprocess.run(["xdotool", "search", "--sync", *options, "--name", f"^{name}$"],
                               capture_output=True, text=True, timeout=20)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    raise Failure(f"no window named {name}: {found.stderr.strip()}")


class ProgramWindow:
    """One run of the program, with its window; its output is captured and checked when it ends. Use it in a
    `with` block: the program is killed on leaving it if it still runs."""

    def __init__(self, program, name, check_border=False, allowed_stderr=None, args=(), env=None):
        self.check_border = check_border
        self.allowed_stderr = allowed_stderr if allowed_stderr is not None else {sound_notice(name)}
        self.process = subprocess.Popen([program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env)
        try:
            self.window = find_window(name)
        except BaseException:
            self.stop()  # no window: leave no program running behind the failure
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def screen(self, size=None):
        return read_screen(self.window, size, self.check_border)

    def wait_for(self, what, problems_of, timeout=15, size=None):
        """The first screen in which problems_of() finds nothing; on timeout, fails with the last problems."""
        state = {"problems": ["no screenshot"]}

        def attempt():
            screen = self.screen(size)
            if screen is None:
                return None
            state["problems"] = problems_of(screen)
            return screen if not state["problems"] else None

        try:
            return poll(what, timeout, attempt)
        except Failure as failure:
            raise Failure(f"{failure}: {'; '.join(state['problems'])}")

    def key(self, name):
        press_key(self.window, name)

    def close_request(self):
        send_delete_window(int(self.window))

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
        self.stderr_text = stderr
        check_ending(self.process.returncode, stdout, stderr, status, self.allowed_stderr)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def run_cases(cases, label="", fixture=None):
    """Runs each case, printing ok or FAIL with the reason; the exit status: 0 when all pass, 1 when one
    fails, 77 (skipped) without an X display. With a `fixture`, each case gets a fresh one, a context
    manager, as its argument."""
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display")
        return 77
    failed = 0
    for case in cases:
        start = time.monotonic()
        try:
            if fixture is None:
                case()
            else:
                with fixture() as run:
                    case(run)
            print(f"ok   {label}{case.__name__} ({time.monotonic() - start:.1f} s)")
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            failed += 1
            print(f"FAIL {label}{case.__name__}: {failure}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class WindowContents:
    """What a window shows, kept by the X server's Composite extension in a pixmap of the test's own: it can
    be read quickly and often, and still holds the window's last picture after the window has gone. Also
    says whether the window is still on the display."""

    _x_errors = []
    _handler = None

    def __init__(self, window):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        try:
            composite = ctypes.cdll.LoadLibrary("libXcomposite.so.1")
        except OSError:
            raise Failure("libXcomposite is not installed")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(_XWindowAttributes)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        composite.XCompositeRedirectWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        composite.XCompositeNameWindowPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        composite.XCompositeNameWindowPixmap.restype = ctypes.c_ulong
        if WindowContents._handler is None:
            # X errors (a window that went away between two requests) are noted, not fatal.
            WindowContents._handler = _X_ERROR_HANDLER(lambda display, event: WindowContents._x_errors.append(1) or 0)
            x11.XSetErrorHandler(WindowContents._handler)
        self.x11 = x11
        self.window = int(window)
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the X display")
        poll("the window to be mapped", 10, lambda: True if self.mapped() else None, 0.02)
        composite.XCompositeRedirectWindow(self.display, self.window, 0)  # automatic: still shown as usual
        self.pixmap = composite.XCompositeNameWindowPixmap(self.display, self.window)
        attributes = self._attributes()
        if attributes is None:
            raise Failure("the window went before its contents could be watched")
        self.size = (attributes.width, attributes.height)

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def _attributes(self):
        WindowContents._x_errors.clear()
        attributes = _XWindowAttributes()
        ok = self.x11.XGetWindowAttributes(self.display, self.window, ctypes.byref(attributes))
        self.x11.XSync(self.display, 0)
        return attributes if ok and not WindowContents._x_errors else None

    def mapped(self):
        """Whether the window is on the display: it exists and is mapped."""
        attributes = self._attributes()
        return attributes is not None and attributes.map_state == 2  # IsViewable

    def raw(self):
        """The window's pixels as 32-bit words (X's order, 0x00RRGGBB), width x height, row by row."""
        WindowContents._x_errors.clear()
        w, h = self.size
        image = self.x11.XGetImage(self.display, self.pixmap, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        self.x11.XSync(self.display, 0)
        if not image or WindowContents._x_errors:
            raise Failure("the window's contents cannot be read")
        data = image.contents
        if data.bits_per_pixel != 32:
            raise Failure(f"a {data.bits_per_pixel}-bit screen; the test reads 32-bit pixels")
        rows = ctypes.string_at(data.data, data.bytes_per_line * h)
        line = data.bytes_per_line
        self.x11.XFree(image.contents.data)
        self.x11.XFree(image)
        pixels = bytearray(b"".join(rows[y * line:y * line + w * 4] for y in range(h)))
        pixels[3::4] = bytes(w * h)  # the byte above the colour is not the window's: it carries no meaning
        return bytes(pixels)

    def screen(self, raw=None):
        """The 640x480 screen as bytes of colour indices (255 where a pixel is not a palette colour), read
        from the picture scaled by a whole number and centred in the window."""
        raw = self.raw() if raw is None else raw
        w, h = self.size
        words = memoryview(raw).cast("I")
        scale = max(1, min(w // WIDTH, h // HEIGHT))
        x0, y0 = (w - WIDTH * scale) // 2, (h - HEIGHT * scale) // 2
        colour = {(r << 16) | (g << 8) | b: i for i, (r, g, b) in enumerate(PALETTE)}
        out = bytearray(WIDTH * HEIGHT)
        for y in range(HEIGHT):
            base = (y0 + y * scale + scale // 2) * w + x0 + scale // 2
            row = words[base:base + WIDTH * scale:scale]
            out[y * WIDTH:(y + 1) * WIDTH] = bytes(colour.get(p & 0xFFFFFF, 255) for p in row)
        return bytes(out)
