#!/usr/bin/env python3
"""The desktop shell's speed and size, on a virtual X server of its own with
a window manager (openbox), as on a desktop.

Measures, for the program given (default: the release build):
  - start to the page's first paint: the program's own figure (from its
    entry point to the page's first frame) and the time from starting the
    process to that log line;
  - Alt+Space to the window visible: the shortcut is pressed (xdotool) to
    hide the focused window and, once it is hidden, again to show it; the
    program logs the time from its shortcut handler to the first frame of
    the shown window;
  - idle memory: the proportional set size (PSS) of the program and of its
    web processes, summed, once the page has settled.

Usage: python3 bench/shell_bench.py [program] [--presses N]
"""
import argparse
import os
import subprocess
import sys
import time

from launcher_process import Output, fresh_home, start_program, start_xvfb, stop_program

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# No key of the window manager's own (its stock set binds Alt+Space); a new
# window gets the focus.
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
"""


def start_openbox(env, folder):
    config = os.path.join(folder, "openbox.xml")
    with open(config, "w") as f:
        f.write(OPENBOX_CONFIG)
    return subprocess.Popen(["openbox", "--config-file", config], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def poll(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"timed out waiting for {what}")


def xdotool(env, *args):
    done = subprocess.run(["xdotool", *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def descendants(pid):
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as f:
                    queue += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "release", "src", "quelto"))
    parser.add_argument("--presses", type=int, default=10)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds of idleness before memory is read")
    options = parser.parse_args()

    server, display = start_xvfb()
    home, env = fresh_home("quelto-bench-", display)
    program = None
    manager = start_openbox(env, home)
    try:
        started = time.monotonic()
        program = start_program(options.program, home, env)
        out = Output(program)
        window, _ = out.wait_for(r"window shown ([0-9.]+) ms after start", 120)
        painted, painted_at = out.wait_for(r"page painted ([0-9.]+) ms after start", 120, earlier_lines_too=True)
        out.wait_for(r"shortcut Alt\+Space registered", 60, earlier_lines_too=True)
        print(f"first paint: {float(painted.group(1)):.1f} ms after the program's entry "
              f"({(painted_at - started) * 1000:.1f} ms after the process was started; "
              f"the window itself was up {float(window.group(1)):.1f} ms after the entry)")

        window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "^Quelto$").split()[0]
        focused = lambda: xdotool(env, "getactivewindow") == window
        visible = lambda: xdotool(env, "search", "--onlyvisible", "--name", "^Quelto$") is not None
        poll(focused, 60, "the window to have the focus")
        shown = []
        for _ in range(options.presses):
            subprocess.run(["xdotool", "key", "alt+space"], env=env, check=True)  # hides
            poll(lambda: not visible(), 10, "the window to hide")
            subprocess.run(["xdotool", "key", "alt+space"], env=env, check=True)  # shows
            match, _ = out.wait_for(r"window shown ([0-9.]+) ms after the shortcut", 10)
            shown.append(float(match.group(1)))
            poll(focused, 10, "the shown window to have the focus")
        shown.sort()
        print(f"Alt+Space to window visible over {len(shown)} presses: "
              f"median {shown[len(shown) // 2]:.1f} ms, best {shown[0]:.1f} ms, worst {shown[-1]:.1f} ms")

        time.sleep(options.settle)
        total = 0
        for pid in descendants(program.pid):
            kib = pss_kib(pid)
            total += kib
            print(f"  {process_name(pid):<20} pid {pid:<7} PSS {kib / 1024:7.1f} MiB")
        print(f"idle memory (PSS, program and web processes): {total / 1024:.1f} MiB")
    finally:
        if program:
            stop_program(program, 30)
        manager.terminate()
        manager.wait()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
