"""What the window benchmarks share: an Xvfb server and the processes a program started."""
import os
import subprocess
import time


def start_xvfb():
    """An Xvfb server on a free display: (its process, the display's name)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x1024x24',
                             '-nolisten', 'tcp'], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    # The server writes the number and a newline, not always in one piece: a number read short
    # names another display.
    number = b''
    while not number.endswith(b'\n'):
        piece = os.read(read, 16)
        if not piece:
            break
        number += piece
    number = number.decode().strip()
    os.close(read)
    # The server answers once its socket is there.
    for _ in range(100):
        if os.path.exists(f'/tmp/.X11-unix/X{number}'):
            break
        time.sleep(0.1)
    return xvfb, ':' + number


def descendants(pid):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found
