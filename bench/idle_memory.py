#!/usr/bin/env python3
"""What the launcher holds once idle after its first walk of this machine.

Starts the program given (default: the release build) on a virtual X server
of its own, with a new data folder and home folder, so that it walks the
machine's disks from scratch. Once the walk has ended (its "cost … s, total
… files" line) and the file watchers are up, it waits for the program to
settle and then reads, for the program process alone (not its web
processes):
  - its proportional set size (PSS), from /proc/PID/smaps_rollup, once and
    then every second of the idle window;
  - the CPU time it uses over an idle window (utime + stime from
    /proc/PID/stat), with nothing on disk changing on purpose;
  - with --detail, the PSS of its largest mappings, grouped by what they
    map (heap, anonymous memory, each file), from /proc/PID/smaps, and per
    thread the CPU time and the wake-ups over the idle window (a thread
    that polls shows many wake-ups even when it uses little CPU).
On a machine where other programs write files, the watcher indexes those
changes: the figures then include that work, which is not idleness.

Usage: python3 bench/idle_memory.py [program] [--settle S] [--idle S] [--detail]
"""
import argparse
import collections
import os
import re
import shutil
import sys
import time

from launcher_process import Output, fresh_home, start_program, start_xvfb, stop_program

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime field 14, stime field 15.
    return int(fields[11]) + int(fields[12])


def thread_ticks(pid):
    ticks = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
            fields = rest.split()
            ticks[(task, head.split("(", 1)[1])] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks


def thread_wakeups(pid):
    """Context switches per thread: a thread that polls shows many even when it uses little CPU."""
    switches = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            switches[(task, fields["Name"].strip())] = (int(fields["voluntary_ctxt_switches"])
                                                        + int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return switches


def mappings_pss(pid):
    """PSS in KiB per kind of mapping: a file's path, [heap], [stack], or anonymous."""
    totals = collections.Counter()
    header = re.compile(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$")
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            match = header.match(line)
            if match:
                perms, name = match.group(1), match.group(2).strip()
                current = name or f"[anonymous {perms}]"
            elif line.startswith("Pss:") and current is not None:
                totals[current] += int(line.split()[1])
    return totals


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "release", "src", "quelto"))
    parser.add_argument("--walk-timeout", type=float, default=1800, help="seconds allowed for the first walk")
    parser.add_argument("--settle", type=float, default=15.0,
                        help="seconds after the watchers are up before anything is read")
    parser.add_argument("--idle", type=float, default=30.0, help="seconds over which idle CPU is measured")
    parser.add_argument("--detail", action="store_true", help="also list the largest mappings and busy threads")
    options = parser.parse_args()

    server, display = start_xvfb()
    home, env = fresh_home("quelto-idle-", display)
    env["QUELTO_DATA_DIR"] = os.path.join(home, "data")
    program = None
    try:
        started = time.monotonic()
        program = start_program(options.program, home, env)
        out = Output(program, tail=40)
        # One "cost" line per walked root (the home folder, then each disk).
        out.wait_for(r"start fs watch", options.walk_timeout, earlier_lines_too=True)
        walked = [re.search(r"cost (\d+) s, total (\d+) files", line) for line in out.lines]
        walked = [m for m in walked if m]
        print(f"first walk: {sum(int(m.group(2)) for m in walked)} entries over {len(walked)} roots in "
              f"{sum(int(m.group(1)) for m in walked)} s (ended {time.monotonic() - started:.0f} s after start)")
        out.drain_for(options.settle)

        pss = pss_kib(program.pid)
        hz = os.sysconf("SC_CLK_TCK")
        before, threads_before = cpu_ticks(program.pid), thread_ticks(program.pid)
        wakeups_before = thread_wakeups(program.pid)
        # Sampled once a second: files changing elsewhere on the disk make the
        # index writer take buffers for a moment and give them back.
        samples = [pss]
        window_end = time.monotonic() + options.idle
        while (left := window_end - time.monotonic()) > 0:
            out.drain_for(min(1.0, left))
            samples.append(pss_kib(program.pid))
        after, threads_after = cpu_ticks(program.pid), thread_ticks(program.pid)
        wakeups_after = thread_wakeups(program.pid)
        cpu_seconds = (after - before) / hz
        samples.sort()
        print(f"idle PSS of the program process: {pss / 1024:.1f} MiB at first; over {options.idle:.0f} s "
              f"min {samples[0] / 1024:.1f}, median {samples[len(samples) // 2] / 1024:.1f}, "
              f"max {samples[-1] / 1024:.1f} MiB")
        print(f"idle CPU over {options.idle:.0f} s: {cpu_seconds:.2f} s "
              f"({100 * cpu_seconds / options.idle:.2f}% of one core)")
        if options.detail:
            print("largest mappings (PSS):")
            for name, kib in mappings_pss(program.pid).most_common(25):
                print(f"  {kib / 1024:8.1f} MiB  {name}")
            busy = [(threads_after[k] - threads_before.get(k, 0), k) for k in threads_after]
            busy = [b for b in sorted(busy, reverse=True) if b[0] > 0]
            print(f"threads: {len(threads_after)}; busy over the idle window: "
                  + (", ".join(f"{name} ({t / hz:.2f} s)" for t, (_, name) in busy) or "none"))
            woken = [(wakeups_after[k] - wakeups_before.get(k, 0), k) for k in wakeups_after]
            woken = [w for w in sorted(woken, reverse=True) if w[0] > 0]
            print(f"wake-ups over the idle window: "
                  + (", ".join(f"{name} ({n})" for n, (_, name) in woken) or "none"))
    finally:
        if program:
            stop_program(program, 60)
        server.terminate()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
