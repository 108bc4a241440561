#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Every way out of a program leaves the machine as it was (run under Xvfb by run_window_test.sh).

For SIGTERM, SIGHUP and a window-manager close request while the program draws (and SIGTERM at the help
screen, a second SIGINT soon after the first, and Ctrl+Break followed by a key): exit status 0 within a few
seconds, nothing printed but the no-sound-card notice, the window gone from the display, no process left in
the program's session, and the terminal it was started from in the same modes as before.
When the display goes (the window destroyed by another client, or the X server gone): status 1 and the one
line "NAME: display connection lost", with no process left behind.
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


LOST_LINE = f"{NAME}: display connection lost"


def window_ids(env=None):
    found = subprocess.run(["xdotool", "search", "--name", f"^{NAME}$"], capture_output=True, text=True,
                           env=env)
    return found.stdout.split()


class PrivateDisplay:
    """An X server of the test's own, to be killed under the program."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                        "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("the private X server did not start")
            number += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())

    def kill(self):
        if self.server.poll() is None:
            self.server.kill()
        self.server.wait()


class Run:
    """One run of the program in its own session, started from a terminal (a pseudo-terminal here)."""

    def __init__(self, display=None):
        self.display = display
        self.env = display.env if display else None
        self.master, self.terminal = pty.openpty()
        self.modes_before = termios.tcgetattr(self.terminal)
        self.process = subprocess.Popen([PROGRAM], stdin=self.terminal, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True, env=self.env)
        deadline = time.monotonic() + 15
        while not window_ids(self.env):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure("no window appeared")
            time.sleep(0.05)
        self.window = window_ids(self.env)[0]

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def key(self, name):
        if self.env:
            subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, check=True,
                           timeout=10)
            subprocess.run(["xdotool", "key", name], env=self.env, check=True, timeout=10)
        else:
            press_key(self.window, name, clear_modifiers=False)

    def ends_cleanly(self, within=5, status=0, lines=ALLOWED_STDERR, window_left=False):
        try:
            stdout, stderr = self.process.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            raise Failure(f"still running {within} s after being asked to end")
        check_ending(self.process.returncode, stdout, stderr, status, lines)
        if status != 0 and LOST_LINE not in stderr.splitlines():
            raise Failure(f"no line {LOST_LINE!r} in {stderr!r}")
        if not window_left and window_ids(self.env):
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
        if self.display:
            self.display.kill()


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
    # linecanvas takes keys only after its picture and its pause, which a sanitizer on a busy machine makes
    # several seconds.
    run.ends_cleanly(within=15)


def sigterm_at_the_help_screen(run):
    time.sleep(1)
    run.process.send_signal(signal.SIGTERM)
    run.ends_cleanly()


def sighup_while_drawing(run):
    drawing(run)
    run.process.send_signal(signal.SIGHUP)
    run.ends_cleanly()


def second_sigint_during_the_end(gap_ms):
    def case(run):
        drawing(run)
        run.process.send_signal(signal.SIGINT)
        time.sleep(gap_ms / 1000)
        run.process.send_signal(signal.SIGINT)
        run.ends_cleanly()

    case.__name__ = f"second_sigint_{gap_ms}_ms_after_the_first"
    return case


def window_destroyed_at_the_help_screen(run):
    time.sleep(1)
    subprocess.run(["xdotool", "windowclose", run.window], check=True, timeout=10)
    run.ends_cleanly(status=1, lines=ALLOWED_STDERR | {LOST_LINE})


def x_server_gone_while_drawing(_):
    with Run(PrivateDisplay()) as run:
        drawing(run)
        run.display.kill()
        run.ends_cleanly(status=1, lines=ALLOWED_STDERR | {LOST_LINE}, window_left=True)


if __name__ == "__main__":
    sys.exit(run_cases([sigterm_while_drawing, close_request_while_drawing, ctrl_break_then_a_key_while_drawing,
                        sigterm_at_the_help_screen, sighup_while_drawing,
                        *(second_sigint_during_the_end(gap) for gap in (20, 60, 100)),
                        window_destroyed_at_the_help_screen, x_server_gone_while_drawing],
                       label=f"{NAME} ", fixture=Run))
