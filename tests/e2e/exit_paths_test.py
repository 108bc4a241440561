#!/usr/bin/env python3
"""Every way out of a program leaves the machine as it was (run under Xvfb by run_window_test.sh).

For SIGTERM and a window-manager close request while the program draws (and SIGTERM at linecanvas's help
screen, and Ctrl+Break followed by a key): exit status 0 within a few seconds, nothing printed but the
no-sound-card notice, the window gone from the display, no process left in the program's session, and the
terminal it was started from in the same modes as before.
Usage: exit_paths_test.py PATH_TO_PROGRAM
"""
import ctypes
import os
import pty
import signal
import subprocess
import sys
import termios
import time

PROGRAM = sys.argv[1]
NAME = os.path.basename(PROGRAM)
ALLOWED_STDERR = {f"{NAME}: no sound device; running silently"}


class Failure(Exception):
    pass


def window_ids():
    found = subprocess.run(["xdotool", "search", "--name", f"^{NAME}$"], capture_output=True, text=True)
    return found.stdout.split()


def send_delete_window(window):
    """A WM_DELETE_WINDOW client message, as a window manager sends when the user closes the window."""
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


class Run:
    """One run of the program in its own session, started from a terminal (a pseudo-terminal here)."""

    def __init__(self):
        self.master, self.terminal = pty.openpty()
        self.modes_before = termios.tcgetattr(self.terminal)
        self.process = subprocess.Popen([PROGRAM], stdin=self.terminal, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)
        deadline = time.monotonic() + 15
        while not window_ids():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure("no window appeared")
            time.sleep(0.05)
        self.window = window_ids()[0]

    def key(self, name):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", name], check=True, timeout=10)

    def ends_cleanly(self, within=5):
        try:
            stdout, stderr = self.process.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            raise Failure(f"still running {within} s after being asked to end")
        unexpected = [line for line in stderr.splitlines() if line not in ALLOWED_STDERR]
        if self.process.returncode != 0 or unexpected or stdout:
            raise Failure(f"ended with status {self.process.returncode}, stdout {stdout!r}, stderr {stderr!r}")
        if window_ids():
            raise Failure("the window is still on the display")
        try:
            os.killpg(self.process.pid, 0)
            raise Failure("a process of the program's session is still running")
        except ProcessLookupError:
            pass
        if termios.tcgetattr(self.terminal) != self.modes_before:
            raise Failure("the terminal's modes changed")

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        os.close(self.master)
        os.close(self.terminal)


def drawing(run):
    time.sleep(1)
    run.key("x")  # past the help screen
    time.sleep(1.5)


def sigterm_while_drawing(run):
    drawing(run)
    run.process.send_signal(signal.SIGTERM)
    run.ends_cleanly()


def close_request_while_drawing(run):
    drawing(run)
    send_delete_window(int(run.window))
    run.ends_cleanly()


def ctrl_break_then_a_key_while_drawing(run):
    drawing(run)
    run.key("ctrl+Pause")
    run.key("a")  # the break mark acts when a key is taken
    run.ends_cleanly()


def sigterm_at_the_help_screen(run):
    time.sleep(1)
    run.process.send_signal(signal.SIGTERM)
    run.ends_cleanly()


def main():
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display")
        return 77
    cases = [sigterm_while_drawing, close_request_while_drawing, ctrl_break_then_a_key_while_drawing,
             sigterm_at_the_help_screen]
    failed = 0
    for case in cases:
        start = time.monotonic()
        run = None
        try:
            run = Run()
            case(run)
            print(f"ok   {NAME} {case.__name__} ({time.monotonic() - start:.1f} s)")
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            failed += 1
            print(f"FAIL {NAME} {case.__name__}: {failure}")
        finally:
            if run is not None:
                run.stop()
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
