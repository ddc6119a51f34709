#!/usr/bin/env python3
"""Runs every test program of a build whole, its tests shuffled and repeated
(--gtest_shuffle --gtest_repeat=2), the way ctest never runs them: one process
for all of a program's tests, in an order that changes each run. The real-time
programs (label slow) are left out. Prints each failing program with its failed
tests and exits 1 when there is one.

    scripts/run-shuffled.py [--build build] [-j 4] [-R regex] [--repeat 2] [--seed N]
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def programs(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    found = {}  # program path -> (environment, labels)
    for test in json.loads(out).get("tests", []):
        command = test.get("command") or []
        # GoogleTest programs only (their cases run as "--gtest_filter=Suite.Case").
        if not any(a.startswith("--gtest_filter=") for a in command[1:]):
            continue
        env, labels = [], []
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env = prop["value"]
            elif prop["name"] == "LABELS":
                labels = prop["value"]
        found.setdefault(command[0], (env, labels))
    return {p: env for p, (env, labels) in found.items() if "slow" not in labels}


def run(program, env_list, repeat, seed, timeout):
    env = dict(os.environ)
    for item in env_list:
        name, _, value = item.partition("=")
        env[name] = value
    args = [program, "--gtest_shuffle", "--gtest_repeat=%d" % repeat]
    if seed is not None:
        args.append("--gtest_random_seed=%d" % seed)
    start = time.monotonic()
    try:
        done = subprocess.run(args, env=env, capture_output=True, text=True,
                              errors="replace", timeout=timeout)
        code, text = done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired as e:
        code = "timeout"
        text = (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) \
            else (e.stdout or "")
    return program, code, text, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("-j", "--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("-R", "--regex", default="", help="only programs whose name matches")
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--seed", type=int, help="gtest random seed (default: a new one)")
    parser.add_argument("--timeout", type=int, default=900, help="seconds per program")
    parser.add_argument("-v", "--verbose", action="store_true", help="print failing output")
    a = parser.parse_args()

    todo = {p: e for p, e in programs(a.build).items()
            if re.search(a.regex, os.path.basename(p))}
    failed = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        jobs = [pool.submit(run, p, e, a.repeat, a.seed, a.timeout) for p, e in sorted(todo.items())]
        for job in concurrent.futures.as_completed(jobs):
            program, code, text, seconds = job.result()
            name = os.path.basename(program)
            if code == 0:
                print("ok     %-40s %6.1f s" % (name, seconds), flush=True)
                continue
            failed.append(name)
            seeds = sorted(set(re.findall(r"orders with a seed of (\d+)", text)))
            tests = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+)(?: \(| ,|$)", text, re.M)))
            print("FAILED %-40s %6.1f s  exit %s  seed %s" % (name, seconds, code,
                                                           ",".join(seeds) or "?"), flush=True)
            for t in tests:
                print("         " + t)
            if a.verbose or not tests:
                print("\n".join("       | " + line for line in text.splitlines()[-40:]))
    print("%d of %d programs failed%s" % (len(failed), len(todo),
                                          (": " + " ".join(sorted(failed))) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
