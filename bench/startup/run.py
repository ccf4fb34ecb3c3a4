#!/usr/bin/env python3
"""The start-up benchmark: the launcher's window against the smallest WebKitGTK window.

Each round starts a program under Xvfb with a fresh temporary HOME and measures
  paint:  time until its window first shows something painted (first_paint),
  answer: time until the page's first call is answered (the launcher's debug line
          "First call of the page answered"; the reference's "answered"),
  PSS:    the summed proportional memory of the program and its web processes after 10 s idle.
Prints the medians and the ratios launcher / reference.
Usage: run.py <build folder> [rounds]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from desktop import descendants, start_xvfb  # noqa: E402

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
launcher = os.path.join(build, 'brask-launcher')
reference = os.path.join(build, 'bench', 'startup', 'bench_empty_window')
first_paint = os.path.join(build, 'bench', 'startup', 'bench_first_paint')
IDLE_SECONDS = 10


def pss_kb(pids):
    """The PSS of each process, by its name."""
    each = {}
    for pid in pids:
        try:
            with open(f'/proc/{pid}/comm') as f:
                name = f.read().strip()
            with open(f'/proc/{pid}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Pss:'):
                        each[name] = each.get(name, 0) + int(line.split()[1])
        except OSError:
            continue
    return each


def one_round(display, command, title, answered_marker):
    home = tempfile.mkdtemp(prefix='brask-bench-startup-')
    run_dir = os.path.join(home, 'run')
    os.makedirs(run_dir, mode=0o700)
    env = dict(os.environ, HOME=home, DISPLAY=display, XDG_RUNTIME_DIR=run_dir,
               TMPDIR=home)
    for name in ('WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'):
        env.pop(name, None)
    painter = subprocess.Popen([first_paint, display, title], stdout=subprocess.PIPE, text=True)
    start = time.monotonic_ns()
    program = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    answered = []

    def read():
        for line in program.stdout:
            if not answered and answered_marker in line:
                answered.append(time.monotonic_ns())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    painted = int(painter.communicate(timeout=90)[0].strip() or 0)
    time.sleep(max(0, IDLE_SECONDS - (time.monotonic_ns() - start) / 1e9))
    each = pss_kb(descendants(program.pid))
    program.terminate()
    try:
        program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    reader.join(timeout=5)
    shutil.rmtree(home, ignore_errors=True)
    if not painted or not answered:
        raise RuntimeError(f'{command[0]}: no paint or no answer')
    return (painted - start) / 1e6, (answered[0] - start) / 1e6, sum(each.values()) / 1024, each


def main():
    xvfb, display = start_xvfb()
    try:
        results = {'launcher': [], 'empty window': []}
        for _ in range(rounds):
            results['launcher'].append(one_round(
                display, [launcher], 'Brask Launcher', 'First call of the page answered'))
            results['empty window'].append(one_round(
                display, [reference], 'Empty Window', 'answered'))
        medians = {}
        for name, runs in results.items():
            paint = statistics.median(r[0] for r in runs)
            answer = statistics.median(r[1] for r in runs)
            pss = statistics.median(r[2] for r in runs)
            medians[name] = (paint, answer, pss)
            parts = ', '.join(
                f'{process} {statistics.median(r[3].get(process, 0) for r in runs) / 1024:.1f}'
                for process in sorted(runs[-1][3]))
            print(f'{name:13} paint {paint:6.0f} ms   first answer {answer:6.0f} ms   '
                  f'idle PSS {pss:6.1f} MB ({parts})')
        ours, ref = medians['launcher'], medians['empty window']
        interactive = max(ours[0], ours[1]) / max(ref[0], ref[1])
        print(f'ratios: paint {ours[0] / ref[0]:.2f}x   first answer {ours[1] / ref[1]:.2f}x   '
              f'interactive {interactive:.2f}x   idle PSS {ours[2] / ref[2]:.2f}x')
    finally:
        xvfb.terminate()
        xvfb.wait()


main()
