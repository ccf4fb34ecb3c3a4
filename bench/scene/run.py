#!/usr/bin/env python3
"""The window background's idle cost in the launcher's real window under Xvfb.

Each round starts the launcher with a fresh temporary HOME whose config.toml chooses one case,
waits 6 s for the page to settle, then adds up the CPU time (user + system) of the launcher and
every process it started over 10 s. The cases:
  moving:  the scene with its camera moving (the default settings),
  still:   the scene drawn once (camera move off),
  off:     a background picture covers the scene, which then draws nothing.
Prints the medians in percent of one core, the web process apart, and the differences and
ratios against the scene off.
Usage: run.py <launcher> [rounds]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
import struct

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from desktop import descendants, start_xvfb  # noqa: E402

launcher = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SETTLE_SECONDS = 6
MEASURE_SECONDS = 10
TICK = os.sysconf('SC_CLK_TCK')

CASES = {
    'moving': '[appearance]\nbackground_camera_move = true\n',
    'still': '[appearance]\nbackground_camera_move = false\n',
    'off': '[appearance]\nbackground_image = "background_image"\n',
}


def png(width, height, rgb):
    """A plain picture of one colour."""
    row = b'\x00' + bytes(rgb) * width
    body = zlib.compress(row * height)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2,
                                                               0, 0, 0)) +
            chunk(b'IDAT', body) + chunk(b'IEND', b''))


def cpu_ticks(pids):
    """CPU ticks (user + system) of each process, by pid, with its name."""
    each = {}
    for pid in pids:
        try:
            with open(f'/proc/{pid}/stat') as f:
                head, rest = f.read().rsplit(')', 1)
            fields = rest.split()
            each[pid] = (head.split('(', 1)[1], int(fields[11]) + int(fields[12]))
        except OSError:
            continue
    return each


def one_round(display, case):
    home = tempfile.mkdtemp(prefix='brask-bench-scene-')
    data = os.path.join(home, '.brask')
    os.makedirs(data)
    with open(os.path.join(data, 'config.toml'), 'w') as f:
        f.write(CASES[case])
    with open(os.path.join(data, 'background_image'), 'wb') as f:
        f.write(png(64, 40, (70, 90, 120)))
    run_dir = os.path.join(home, 'run')
    os.makedirs(run_dir, mode=0o700)
    env = dict(os.environ, HOME=home, DISPLAY=display, XDG_RUNTIME_DIR=run_dir, TMPDIR=home)
    for name in ('WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'):
        env.pop(name, None)
    errors = open(os.path.join(home, 'stderr'), 'w+')
    program = subprocess.Popen([launcher], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        time.sleep(SETTLE_SECONDS)
        if program.poll() is not None:
            errors.seek(0)
            raise RuntimeError(f'the launcher ended ({program.returncode}): {errors.read()}')
        pids = descendants(program.pid)
        before = cpu_ticks(pids)
        time.sleep(MEASURE_SECONDS)
        after = cpu_ticks(pids)
    finally:
        program.terminate()
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        errors.close()
        shutil.rmtree(home, ignore_errors=True)
    total, web = 0.0, 0.0
    for pid, (name, ticks) in after.items():
        if pid not in before:
            continue
        used = (ticks - before[pid][1]) / TICK / MEASURE_SECONDS * 100
        total += used
        if name.startswith('WebKitWebProces'):
            web += used
    return total, web


def main():
    xvfb, display = start_xvfb()
    try:
        chosen = os.environ.get('BRASK_SCENE_CASES', ' '.join(CASES)).split()
        results = {case: [] for case in chosen}
        for _ in range(rounds):
            for case in chosen:
                # A display that another test run took over now and then refuses the window:
                # such a round is run again.
                for attempt in range(3):
                    try:
                        results[case].append(one_round(display, case))
                        break
                    except RuntimeError as error:
                        if attempt == 2:
                            raise
                        print(f'{case}: {error}; again', file=sys.stderr)
                        xvfb.terminate()
                        xvfb.wait()
                        xvfb, display = start_xvfb()
        medians = {}
        for case, runs in results.items():
            total = statistics.median(r[0] for r in runs)
            web = statistics.median(r[1] for r in runs)
            medians[case] = (total, web)
            print(f'{case:7} all processes {total:6.1f} % of a core   web process {web:6.1f} %')
        off = medians.get('off')
        for case in ('moving', 'still') if off else ():
            if case not in medians:
                continue
            total, web = medians[case]
            ratio = total / off[0] if off[0] > 0 else float('inf')
            print(f'{case:7} adds {total - off[0]:+6.1f} % of a core over the scene off '
                  f'(web process {web - off[1]:+6.1f} %), ratio {ratio:.2f}x')
    finally:
        xvfb.terminate()
        xvfb.wait()


main()
