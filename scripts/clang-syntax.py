#!/usr/bin/env python3
"""Compiles the named source folders with clang++ -fsyntax-only, with the flags the
build gives each file (from <build>/compile_commands.json) and its warnings as
errors, so code that only GCC accepts is found without a second full build.
Usage: clang-syntax.py <build folder> <source folder>... Exits 77 when clang++ is
not installed, 1 when a file does not compile."""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys

# Options of GCC's that clang does not know (they would fail under -Werror).
GCC_ONLY = {"-Wno-restrict"}


def clang_command(entry, clang):
    args = shlex.split(entry["command"])
    out = [clang, "-fsyntax-only"]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c" or a in GCC_ONLY or a.startswith("-fdiagnostics-color"):
            continue
        out.append(a)
    return out


def check(entry, clang):
    cmd = clang_command(entry, clang)
    run = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    build, folders = sys.argv[1], sys.argv[2:]
    clang = shutil.which("clang++")
    if not clang:
        print("clang-syntax: clang++ is not installed")
        return 77
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    wanted = []
    for e in entries:
        rel = os.path.relpath(e["file"], source)
        if any(rel.startswith(d.rstrip("/") + "/") for d in folders) and rel.endswith(".cpp"):
            wanted.append(e)
    if not wanted:
        print("clang-syntax: no files of " + " ".join(folders) + " in " + build)
        return 1
    failed = 0
    jobs = max(1, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, code, err in pool.map(lambda e: check(e, clang), wanted):
            if code != 0:
                failed += 1
                print("clang-syntax: " + os.path.relpath(name, source) + " does not compile:")
                print(err)
    print("clang-syntax: %d of %d files compile with %s" % (len(wanted) - failed, len(wanted), clang))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
