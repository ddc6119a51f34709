#!/usr/bin/env python3
"""Compiles the named source folders with clang++ -fsyntax-only, with the flags the
build gives each file (from <build>/compile_commands.json) and its warnings as
errors, so code that only GCC accepts is found without a second full build.
Files that share their macros and language options share one precompiled Qt
header: parsing Qt's headers is most of each file's time.
Usage: clang-syntax.py <build folder> <source folder>... Exits 77 when clang++ is
not installed, 1 when a file does not compile."""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

# Options of GCC's that clang does not know (they would fail under -Werror).
# The sanitizer build turns off two GCC flow warnings (cmake/QvHelpers.cmake).
GCC_ONLY = {"-Wno-restrict", "-Wno-maybe-uninitialized", "-Wno-stringop-overflow"}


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


# What every windows file starts with; a file that forgets an include of its own
# is still caught by the GCC build, which uses no precompiled header.
PCH_SOURCE = "#include <QtWidgets>\n#include <QtPrintSupport>\n"


def pch_key(cmd, source_file):
    """The options a precompiled header must share with the file that uses it:
    everything but the include paths and the file itself."""
    key = []
    skip = False
    for a in cmd[1:]:
        if skip:
            skip = False
            continue
        if a in ("-I", "-isystem", "-iquote"):
            skip = True
            continue
        if a.startswith(("-I", "-isystem", "-iquote")) or a == source_file:
            continue
        key.append(a)
    return tuple(key)


def build_pch(entry, cmd, folder, index):
    """Returns the header's path, or None when it cannot be built (each file is
    then parsed on its own)."""
    header = os.path.join(folder, "qt%d.h" % index)
    pch = header + ".pch"
    with open(header, "w", encoding="utf-8") as f:
        f.write(PCH_SOURCE)
    args = [a for a in cmd if a not in ("-fsyntax-only", entry["file"])]
    args += ["-x", "c++-header", header, "-o", pch]
    run = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
    return pch if run.returncode == 0 else None


def check(entry, cmd, pch):
    if pch:
        cmd = cmd[:2] + ["-include-pch", pch] + cmd[2:]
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
    scratch_root = os.path.join(os.path.abspath(build), "test-tmp")
    os.makedirs(scratch_root, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="clang-syntax-", dir=scratch_root) as scratch:
        files = []  # (entry, command, key of its precompiled header)
        groups = {}  # key: the first file's entry and command
        for e in wanted:
            cmd = clang_command(e, clang)
            key = pch_key(cmd, e["file"])
            files.append((e, cmd, key))
            groups.setdefault(key, (e, cmd))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            built = pool.map(lambda n, first: build_pch(first[0], first[1], scratch, n),
                             range(len(groups)), groups.values())
            pchs = dict(zip(groups.keys(), built))
            runs = pool.map(lambda f: check(f[0], f[1], pchs[f[2]]), files)
            for name, code, err in runs:
                if code != 0:
                    failed += 1
                    print("clang-syntax: " + os.path.relpath(name, source) + " does not compile:")
                    print(err)
    print("clang-syntax: %d of %d files compile with %s" % (len(wanted) - failed, len(wanted), clang))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
