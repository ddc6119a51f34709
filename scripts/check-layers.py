#!/usr/bin/env python3
"""Checks that the top folders are layered: no folder includes, directly or through
others, a folder that includes it back. Prints each cycle with one include that
makes every step of it, and exits 1 when there is one."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)
SOURCES = (".cpp", ".h")


def top_folders(root):
    return sorted(d for d in os.listdir(root)
                  if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")
                  and d != "build" and not d.startswith("build-"))


def folder_edges(root):
    folders = set(top_folders(root))
    edges = {}  # (from, to) -> "file: include"
    for top in folders:
        for base, dirs, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if target in folders and target != top:
                        edges.setdefault((top, target), os.path.relpath(path, root) +
                                         ' includes "' + target + '/..."')
    return folders, edges


def cycles(folders, edges):
    graph = {f: sorted(t for (s, t) in edges if s == f) for f in folders}
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for f in sorted(folders):
        if f not in index:
            visit(f)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    folders, edges = folder_edges(root)
    bad = cycles(folders, edges)
    for group in bad:
        print("check-layers: these folders include each other: " + ", ".join(group))
        for (s, t), why in sorted(edges.items()):
            if s in group and t in group:
                print("  " + why)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
