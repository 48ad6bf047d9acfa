"""Starting the launcher for a measurement: a virtual X server of its own, a
fresh home folder, the program's standard output read line by line with
deadlines, and stopping it again. Shared by the benchmark scripts beside it.
"""
import os
import re
import select
import signal
import subprocess
import tempfile
import time


class Output:
    """The program's standard output, read line by line with deadlines.

    A failure shows the last `tail` lines read, or all of them when `tail` is None.
    """

    def __init__(self, process, tail=None):
        self.process = process
        self.tail = tail
        self.lines = []
        self.buffer = b""

    def shown(self):
        return "\n".join(self.lines if self.tail is None else self.lines[-self.tail:])

    def wait_for(self, pattern, timeout, earlier_lines_too=False):
        """The first match of `pattern` in a line read from now on (or in any line so
        far, with `earlier_lines_too`) and the moment it was seen."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        seen = 0 if earlier_lines_too else len(self.lines)
        while True:
            for line in self.lines[seen:]:
                match = regex.search(line)
                if match:
                    return match, time.monotonic()
            seen = len(self.lines)
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"timed out waiting for {pattern!r}; output:\n" + self.shown())
            self.read(left)

    def read(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if ready:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise SystemExit("the program ended; output:\n" + self.shown())
            self.buffer += chunk
            *whole, self.buffer = self.buffer.split(b"\n")
            self.lines += [w.decode(errors="replace") for w in whole]

    def drain_for(self, seconds):
        """Keeps reading (so the program never blocks on a full pipe) for a while."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            self.read(left)


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def fresh_home(prefix, display):
    """A new home folder with its runtime folder, and the environment that points
    the program at them and at the X server `display`."""
    home = tempfile.mkdtemp(prefix=prefix)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "PATH": "/usr/local/bin:/usr/bin:/bin",
           "LANG": "C.UTF-8", "DISPLAY": display}
    return home, env


def start_program(program, home, env):
    return subprocess.Popen([program], cwd=home, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def stop_program(program, timeout):
    """Asks the program to end, and ends it if it has not within `timeout` seconds."""
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
