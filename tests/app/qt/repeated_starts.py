#!/usr/bin/env python3
"""Starts qv (offscreen) many times, a few at a time, each in a program folder
of its own, and fails unless every start reaches the end of its first
activation ("qv: main window shown" with QV_STARTUP_TRACE). A start that sits
in the event loop without finishing it is reported with its output.

  repeated_starts.py QV SCRATCH [--starts 200] [--parallel 4]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Only a hang trips this: a start takes about a second.
HANG_SECONDS = 90


def start(qv, root, n):
    folder = os.path.join(root, str(n))
    for sub in ('app', 'win', 'ports', 'run'):
        os.makedirs(os.path.join(folder, sub), mode=0o700)
    with open(os.path.join(folder, 'app', 'QV.INI'), 'w') as f:
        f.write('[Modem]\nComPort=0\n')
    env = dict(os.environ, QV_APPDIR=folder + '/app/', QV_WINDIR=folder + '/win/',
               QV_PORTDIR=folder + '/ports/', XDG_RUNTIME_DIR=folder + '/run',
               TMPDIR=folder, QT_QPA_PLATFORM='offscreen', QV_STARTUP_TRACE='1', LC_ALL='C')
    p = subprocess.Popen([qv], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    os.set_blocking(p.stderr.fileno(), False)
    output = b''
    shown = False
    deadline = time.monotonic() + HANG_SECONDS
    while not shown and time.monotonic() < deadline and p.poll() is None:
        chunk = p.stderr.read()
        if chunk:
            output += chunk
            shown = b'qv: main window shown\n' in output
        else:
            time.sleep(0.02)
    output += p.stderr.read() or b''
    shown = b'qv: main window shown\n' in output
    p.kill()
    p.wait()
    shutil.rmtree(folder, ignore_errors=True)
    return n, shown, output.decode(errors='replace')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('qv')
    parser.add_argument('scratch')
    parser.add_argument('--starts', type=int, default=200)
    parser.add_argument('--parallel', type=int, default=4)
    args = parser.parse_args()
    os.makedirs(args.scratch, exist_ok=True)
    root = tempfile.mkdtemp(prefix='starts-', dir=args.scratch)
    with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
        results = list(pool.map(lambda n: start(args.qv, root, n), range(args.starts)))
    shutil.rmtree(root, ignore_errors=True)
    unfinished = [r for r in results if not r[1]]
    for n, _, output in unfinished:
        print('start %d never finished; its output:\n%s' % (n, output))
    print('%d of %d starts finished' % (args.starts - len(unfinished), args.starts))
    return 1 if unfinished else 0


if __name__ == '__main__':
    sys.exit(main())
