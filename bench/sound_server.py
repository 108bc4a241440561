# SPDX-License-Identifier: GPL-2.0-or-later
"""A private PulseAudio sound server with one null sink, for the measuring scripts and the window tests: what
a program plays into it can be recorded from the sink's monitor. Its own HOME and XDG_RUNTIME_DIR keep it
apart from any desktop's server; it runs as root too (CI does).

Needs pulseaudio and pulseaudio-utils (parec, pactl).
"""
import os
import shutil
import subprocess
import tempfile
import time

SINK = "nul"
RATE = 48000


def available():
    """Why a private server cannot run here, or None when it can."""
    for tool in ("pulseaudio", "parec", "pactl"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    return None


class SoundServer:
    """`with SoundServer() as server:` a running daemon; server.client_env(env) is what a program needs to
    play into it (its PulseAudio stream, or SDL's pulse driver). `log` keeps the daemon's debug log (its underrun reports) in a
    file, read back by log_text(); it costs the daemon some CPU, so measurements of it go without."""

    def __init__(self, log=False, busy_sink=False):
        self.dir = tempfile.mkdtemp(prefix="canvas-pulse-")
        self.log_path = os.path.join(self.dir, "daemon.log") if log else None
        self.busy_sink = busy_sink
        self.daemon = None
        self.keeper = None

    def __enter__(self):
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        env.pop("PULSE_SERVER", None)
        command = ["pulseaudio", "--system=false", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                   "-n", f"--load=module-null-sink sink_name={SINK} rate={RATE}",
                   "--load=module-native-protocol-unix", "--log-target=stderr"]
        if self.log_path:
            command.append("--log-level=debug")
        log = open(self.log_path, "wb") if self.log_path else subprocess.DEVNULL
        self.daemon = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=log)
        if self.log_path:
            log.close()
        socket = os.path.join(self.dir, "pulse", "native")
        end = time.monotonic() + 15
        while True:
            if self.daemon.poll() is not None:
                raise RuntimeError(f"pulseaudio ended at start with status {self.daemon.returncode}")
            if os.path.exists(socket) and subprocess.run(["pactl", "info"], env=self.client_env(),
                                                         capture_output=True).returncode == 0:
                self.warm_up()
                if self.busy_sink:
                    self.keep_sink_busy()
                return self
            if time.monotonic() > end:
                self.__exit__()
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.05)

    def __exit__(self, *exception):
        if self.keeper and self.keeper.poll() is None:
            self.keeper.kill()
            self.keeper.wait()
        if self.daemon and self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def warm_up(self):
        """A null sink with nothing playing renders in long blocks: a stream that starts then waits up to
        some two seconds before the sink takes its first samples (pacat alike). A short silence takes the
        first such wait here."""
        subprocess.run(["pacat", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1", "-d", SINK],
                       input=bytes(RATE // 50 * 2), env=self.client_env(), capture_output=True, timeout=30)

    def keep_sink_busy(self):
        """A silent stream at a low latency for the server's whole life keeps the null sink rendering in
        short blocks, so that every stream a program opens starts at once, as on a sound card. Not for
        measuring the server's own cost."""
        with open("/dev/zero", "rb") as zeros:
            self.keeper = subprocess.Popen(["pacat", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
                                            "-d", SINK, "--latency-msec=20", "--client-name=keeper"],
                                           stdin=zeros, env=self.client_env(), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)

    @property
    def pid(self):
        return self.daemon.pid

    def client_env(self, env=None):
        env = dict(os.environ if env is None else env)
        env.update(PULSE_SERVER="unix:" + os.path.join(self.dir, "pulse", "native"), XDG_RUNTIME_DIR=self.dir,
                   PULSE_COOKIE=os.path.join(self.dir, "cookie"), SDL_AUDIODRIVER="pulseaudio")
        return env

    def record(self, path, latency_ms=None):
        """Starts recording the sink's monitor as raw mono 16-bit samples at RATE into `path`; returns the
        parec process (terminate it to stop)."""
        command = ["parec", "-d", SINK + ".monitor", "--format=s16le", f"--rate={RATE}", "--channels=1",
                   "--raw"]
        if latency_ms:
            command.append(f"--latency-msec={latency_ms}")
        out = open(path, "wb")
        recorder = subprocess.Popen(command, env=self.client_env(), stdout=out, stderr=subprocess.DEVNULL)
        out.close()
        return recorder

    def sink_inputs(self, binary=None):
        """How many streams play into the server now; with `binary`, only those of that program."""
        listing = subprocess.run(["pactl", "list", "sink-inputs"], env=self.client_env(),
                                 capture_output=True, text=True, check=True).stdout
        streams = listing.split("Sink Input #")[1:]
        if binary:
            streams = [s for s in streams if f'application.process.binary = "{binary}"' in s]
        return len(streams)

    def log_text(self):
        if not self.log_path:
            return ""
        with open(self.log_path, errors="replace") as f:
            return f.read()
