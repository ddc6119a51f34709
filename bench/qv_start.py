#!/usr/bin/env python3
"""Start-up of qv (offscreen) on an empty program folder, on one whose outgoing table
holds a thousand rows and on one that holds a million (a fifth archived): the time
from starting the process until it reports its main window shown (QV_STARTUP_TRACE),
and its peak resident memory at that moment (VmHWM). The first start on each folder
finds no index files and builds them (the large folder's figures are "first start
without index"); the runs after it alternate between the folders. Prints each run,
then "start growth": the fastest start on the large folder over the fastest on the
empty one, and the same for the processor time used, the median and spread of each
run's ratio (its large start over its empty one) in time and in processor time, the
peak memory on each folder, and the machine's load while the runs went on.

With --against, a second qv (an older build, say) starts on the same folders in
every run, right after the first, so both meet the same load; each prints its own
figures.

  bench/qv_start.py [--qv build/app/qv] [--against OTHER_QV] [--rows 1000000]
                    [--small-rows 1000] [--runs 7] [--cache DIR]

With --cache, the large table is written once into DIR and copied from there on
later runs (writing a million rows from Python takes far longer than a copy).
"""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

OUT_FIELDS = [('SUBJECT', 'C', 50), ('DATESENT', 'D', 8), ('TIMESENT', 'C', 5),
              ('RECIPIENT', 'C', 35), ('PHONE', 'C', 25), ('LASTRESULT', 'C', 100),
              ('FAXDOC', 'C', 12), ('FAXCOVER', 'C', 12), ('NOTES', 'C', 50),
              ('CODES', 'C', 25), ('ARCHIVED', 'L', 1)]
REC_FIELDS = [('DATEREC', 'D', 8), ('TIMEREC', 'C', 5), ('FROM', 'C', 20), ('PAGES', 'N', 2),
              ('FAXFILE', 'C', 12), ('NOTES', 'C', 60), ('ARCHIVED', 'L', 1)]


def write_dbf(path, fields, count, make_row):
    rec_len = 1 + sum(w for _, _, w in fields)
    header_len = 32 + 32 * len(fields) + 1
    head = struct.pack('<BBBBIHH20x', 0x03, 124, 12, 1, count, header_len, rec_len)
    descs = b''.join(struct.pack('<11sc4xBB14x', n.encode(), k.encode(), w, 0)
                     for n, k, w in fields)
    with open(path, 'wb') as f:
        f.write(head + descs + b'\r')
        batch = []
        for i in range(count):
            rec = [b' ']
            for (name, kind, width), value in zip(fields, make_row(i)):
                text = str(value)
                text = text.rjust(width) if kind == 'N' else text.ljust(width)
                rec.append(text.encode('latin-1')[:width])
            batch.append(b''.join(rec))
            if len(batch) == 10000:
                f.write(b''.join(batch))
                batch = []
        f.write(b''.join(batch))
        f.write(b'\x1a')


def out_row(i):
    return ('Subject %d' % (i * 7919 % 10000), '%04d%02d%02d' % (2000 + i % 20, 1 + i % 12,
                                                                 1 + i % 28),
            '10:00', 'Recipient %d' % (i % 97), '555-%04d' % (i % 10000), 'Sent OK',
            'FAX%05d.QFF' % i, '', '', '', 'T' if i % 5 == 0 else 'F')


def dbf_size(fields, count):
    return 32 + 32 * len(fields) + 1 + count * (1 + sum(w for _, _, w in fields)) + 1


def write_out_table(path, rows, cache):
    if not cache:
        write_dbf(path, OUT_FIELDS, rows, out_row)
        return
    kept = os.path.join(cache, 'QVOUT-%d.DBF' % rows)
    # A copy cut short by an interrupted run is written again.
    if not os.path.exists(kept) or os.path.getsize(kept) != dbf_size(OUT_FIELDS, rows):
        os.makedirs(cache, exist_ok=True)
        write_dbf(kept + '.part', OUT_FIELDS, rows, out_row)
        os.replace(kept + '.part', kept)
    shutil.copyfile(kept, path)


def make_folder(root, name, rows, cache=None):
    folder = os.path.join(root, name)
    for sub in ('app', 'win', 'ports'):
        os.makedirs(os.path.join(folder, sub))
    app = os.path.join(folder, 'app')
    write_out_table(os.path.join(app, 'QVOUT.DBF'), rows, cache)
    write_dbf(os.path.join(app, 'QVREC.DBF'), REC_FIELDS, 0, None)
    with open(os.path.join(app, 'QV.INI'), 'w') as f:
        f.write('[Modem]\nComPort=0\n')
    return folder


def peak_rss_mib(pid):
    """The process's peak resident memory so far, in MiB (0 when unknown)."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def cpu_seconds(pid):
    """Processor time the process has used so far, all its threads (0 when unknown):
    on a shared machine it varies less than the time on the clock."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
    except (OSError, IndexError, ValueError):
        return 0.0


def start(qv, folder, timeout):
    """Seconds until qv reports its window shown, its peak RSS in MiB and the
    processor seconds it used by then; the process is then ended."""
    env = dict(os.environ, QV_APPDIR=folder + '/app/', QV_WINDIR=folder + '/win/',
               QV_PORTDIR=folder + '/ports/', QT_QPA_PLATFORM='offscreen',
               QV_STARTUP_TRACE='1', LC_ALL='C', XDG_RUNTIME_DIR=folder)
    began = time.monotonic()
    p = subprocess.Popen([qv], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True)
    shown = None
    rss = cpu = 0.0
    try:
        deadline = began + timeout
        while time.monotonic() < deadline:
            line = p.stderr.readline()
            if not line:
                break
            if 'main window shown' in line:
                shown = time.monotonic() - began
                rss = peak_rss_mib(p.pid)
                cpu = cpu_seconds(p.pid)
                break
    finally:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    if shown is None:
        raise SystemExit('qv did not report its window shown (%s)' % folder)
    return shown, rss, cpu


def summary(label, rows, small_rows, runs):
    """Prints what one program's runs show."""
    def best(folder, key):
        return min(r[folder][key] for r in runs)

    def spread(ratios):
        ordered = sorted(ratios)
        return statistics.median(ordered), ordered[0], ordered[-1], \
            sum(1 for r in ordered if r > 2), len(ordered)

    print('%s: empty %.0f ms, %d rows %.0f ms' % (label, 1000 * best('empty', 0), rows,
                                                1000 * best('large', 0)))
    print('%s: peak RSS at window shown: empty %.0f MiB, %d rows %.0f MiB, %d rows %.0f MiB' %
          (label, max(r['empty'][1] for r in runs), small_rows,
           max(r['small'][1] for r in runs), rows, max(r['large'][1] for r in runs)))
    print('%s: start growth %.2f' % (label, best('large', 0) / best('empty', 0)))
    # Each run's two starts lie side by side, so their ratio shares the load.
    print('%s: start ratio by run: median %.2f, spread %.2f-%.2f, %d of %d above 2' %
          ((label,) + spread([r['large'][0] / r['empty'][0] for r in runs])))
    if best('empty', 2) > 0:
        print('%s: processor time growth %.2f' % (label, best('large', 2) / best('empty', 2)))
        cpu = [r['large'][2] / r['empty'][2] for r in runs if r['empty'][2] > 0]
        if cpu:
            print('%s: processor time ratio by run: median %.2f, spread %.2f-%.2f' %
                  ((label,) + spread(cpu)[:3]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument('--qv', default=os.path.join(here, '..', 'build', 'app', 'qv'))
    ap.add_argument('--against', help='a second qv started on the same folders in every run')
    ap.add_argument('--rows', type=int, default=1000000)
    ap.add_argument('--small-rows', type=int, default=1000)
    ap.add_argument('--runs', type=int, default=7)
    ap.add_argument('--cache', help='folder keeping the large table between runs')
    ap.add_argument('--timeout', type=float, default=600)
    args = ap.parse_args()
    programs = [('qv', args.qv)] + ([('against', args.against)] if args.against else [])
    root = tempfile.mkdtemp(prefix='qv_start_')
    try:
        folders = {'empty': make_folder(root, 'empty', 0),
                   'small': make_folder(root, 'small', args.small_rows),
                   'large': make_folder(root, 'large', args.rows, args.cache)}
        for name, folder in folders.items():  # builds the index files
            t, rss, cpu = start(args.qv, folder, args.timeout)
            print('first start without index, %s: %.0f ms (processor %.0f ms), peak RSS %.0f MiB'
                  % (name, 1000 * t, 1000 * cpu, rss), flush=True)
        runs = {label: [] for label, _ in programs}
        loads = [os.getloadavg()[0]]
        for run in range(args.runs):
            for label, qv in programs:
                figures = {}
                for name, folder in folders.items():
                    figures[name] = start(qv, folder, args.timeout)
                    print('run %d, %s, %s: %.0f ms (processor %.0f ms), peak RSS %.0f MiB' %
                          ((run + 1, label, name, 1000 * figures[name][0],
                            1000 * figures[name][2], figures[name][1])), flush=True)
                runs[label].append(figures)
            loads.append(os.getloadavg()[0])
        for label, _ in programs:
            summary(label, args.rows, args.small_rows, runs[label])
        # The figures mean little without the load they were taken under.
        print('machine load (1-minute average) during the runs: %.1f-%.1f on %d processors' %
              (min(loads), max(loads), os.cpu_count() or 0))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
