#!/usr/bin/env python3
"""Every way out of a program leaves the machine as it was (run under Xvfb by run_window_test.sh).

For SIGTERM and a window-manager close request while the program draws (and SIGTERM at linecanvas's help
screen, and Ctrl+Break followed by a key): exit status 0 within a few seconds, nothing printed but the
no-sound-card notice, the window gone from the display, no process left in the program's session, and the
terminal it was started from in the same modes as before.
Usage: exit_paths_test.py PATH_TO_PROGRAM
"""
import os
import pty
import signal
import subprocess
import sys
import termios
import time

from window_harness import Failure, check_ending, press_key, run_cases, send_delete_window, sound_notice

PROGRAM = sys.argv[1]
NAME = os.path.basename(PROGRAM)
ALLOWED_STDERR = {sound_notice(NAME)}


def window_ids():
    found = subprocess.run(["xdotool", "search", "--name", f"^{NAME}$"], capture_output=True, text=True)
    return found.stdout.split()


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

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def key(self, name):
        press_key(self.window, name, clear_modifiers=False)

    def ends_cleanly(self, within=5):
        try:
            stdout, stderr = self.process.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            raise Failure(f"still running {within} s after being asked to end")
        check_ending(self.process.returncode, stdout, stderr, 0, ALLOWED_STDERR)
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


if __name__ == "__main__":
    sys.exit(run_cases([sigterm_while_drawing, close_request_while_drawing, ctrl_break_then_a_key_while_drawing,
                        sigterm_at_the_help_screen], label=f"{NAME} ", fixture=Run))
