#!/usr/bin/env python3
"""Checks that the top folders are layered. The order is declared once, by the
libraries' DEPS in each folder's CMakeLists.txt: a folder may include only from
the folders its libraries stand on, directly or through others. Folders without
a library of their own (tools/, tests/, bench/) stand above all and may include
any; no library folder may include them. Prints every include of a folder that
is not below, and every cycle in the declared order, and exits 1 when there is
one. With --order it prints the folders from the bottom up; --plant FILE=INCLUDE
reads FILE as if it also included INCLUDE (to check the check)."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)
LIBRARY = re.compile(r'\b(qv_library|add_library)\s*\(([^)]*)\)', re.S)
SOURCES = (".cpp", ".h")


def top_folders(root):
    return sorted(d for d in os.listdir(root)
                  if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")
                  and d != "build" and not d.startswith("build-"))


def declared_deps(root, folders):
    """Folder -> the folders its libraries name in DEPS, for the folders whose
    own CMakeLists.txt makes a library."""
    owner, named, qv = {}, {}, set()
    for top in folders:
        path = os.path.join(root, top, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        for kind, args in LIBRARY.findall(text):
            words = args.split()
            owner[words[0]] = top
            named.setdefault(top, set())
            if kind == "qv_library":
                qv.add(top)
            if kind == "qv_library" and "DEPS" in words:
                rest = words[words.index("DEPS") + 1:]
                for w in rest:
                    if w in ("EXCLUDE", "DIR", "QT"):
                        break
                    named[top].add(w)
    # A plain add_library counts when a folder's library stands on it (the
    # resources); the test mains do not.
    used = set().union(*named.values()) if named else set()
    named = {top: libs for top, libs in named.items()
             if top in qv or any(lib in used for lib, t in owner.items() if t == top)}
    return {top: {owner[lib] for lib in libs if lib in owner and owner[lib] != top}
            for top, libs in named.items()}


def below(deps):
    """Folder -> every folder under it in the declared order."""
    closure = {}

    def walk(top, seen):
        for d in deps.get(top, ()):
            if d not in seen:
                seen.add(d)
                walk(d, seen)
        return seen

    for top in deps:
        closure[top] = walk(top, set())
    return closure


def bottom_up(deps):
    order, done = [], set()

    def visit(top, path):
        if top in done or top in path:
            return
        for d in sorted(deps.get(top, ())):
            visit(d, path | {top})
        done.add(top)
        order.append(top)

    for top in sorted(deps):
        visit(top, set())
    return order


def includes(root, folders, planted):
    for top in folders:
        for base, dirs, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for extra in planted.get(os.path.relpath(path, root), ()):
                    text += '\n#include "%s"\n' % extra
                for target in sorted(set(INCLUDE.findall(text))):
                    if target in folders and target != top:
                        yield top, target, os.path.relpath(path, root)


def main():
    args, planted = [], {}
    rest = iter(sys.argv[1:])
    for a in rest:
        if a == "--plant":
            file, _, include = next(rest).partition("=")
            planted.setdefault(os.path.normpath(file), []).append(include)
        elif a != "--order":
            args.append(a)
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    folders = set(top_folders(root))
    deps = declared_deps(root, folders)
    closure = below(deps)
    if "--order" in sys.argv:
        print(" -> ".join(bottom_up(deps)))
        return 0
    bad = 0
    for top in sorted(deps):
        if top in closure[top]:
            print("check-layers: %s stands on itself through its libraries' DEPS" % top)
            bad += 1
    for top, target, path in includes(root, folders, planted):
        if top not in deps:
            continue  # tools, tests, bench: above every library folder
        if target not in closure[top]:
            print('check-layers: %s includes "%s/...", which is not below %s' % (path, target, top))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
