#!/usr/bin/env python3
"""Checks that the libraries are layered. The order is declared once, by the
libraries' DEPS in each folder's CMakeLists.txt: a library may include only
from itself and the libraries it stands on, directly or through others. A
folder's core and its qt/ or ui/ part are two libraries: the core never
includes its part; the part may include its own core and what its DEPS name.
A program's entry files stand on what the program links; a program that links
none of ours is a piece of the library beside it. No library stands on the
library that holds another program's entry: what two programs share sits below
both. serial/ is the port layer: only the fax engine and what stands on it may
name it in DEPS or include from it. Folders without a library of their own (tools/, tests/, bench/)
stand above all and may include any; no library may include them.

Every include is followed whatever its spelling: quoted or angled, from the
project root or from the including file's folder (".." resolved), and counts
when it lands in the project. Prints every include that is not below, every
cycle in the declared order and every entry of ALLOWED that nothing needs any
more, and exits 1 when there is one. With --order it prints the libraries from
the bottom up."""
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(<[^>\n]*>|"[^"\n]*")', re.MULTILINE)
CALL = re.compile(r'\b(qv_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)',
                  re.S)
SOURCES = (".cpp", ".h")

# What crosses the layers today, each waiting for a larger move than an include
# line. (library, library it stands on or includes): why it is left.
ALLOWED = {
    ("faximage", "serial"):
        "the codec takes the errors, string resources, tick timer, paths, line reader and "
        "component base from serial/; they move into a runtime library below faximage/",
    ("faximage/qt", "serial"):
        "the codec's windows take the errors, tick timer and component base from serial/; "
        "they move into the runtime library below faximage/",
    ("faximage/qt", "serial/qt"):
        "faximage_qt names serial_qt in DEPS though it includes nothing from it; the name "
        "goes from DEPS with the runtime's move",
    ("coverdesign/qt", "serial"):
        "the cover sheet takes the error codes from serial/; they move into the runtime "
        "library below faximage/",
    ("ntinst", "serial"):
        "the installer takes the tick timer from serial/; it moves into the runtime library "
        "below faximage/",
}

# serial/ is the port layer: only the fax engine and what stands on it reach
# the ports. Another library that names it in DEPS or includes from it stands on
# the runtime serial/ still holds.
PORT_LAYER, PORT_USER = "serial", "faxengine"


def top_folders(root):
    return sorted(d for d in os.listdir(root)
                  if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")
                  and d != "build" and not d.startswith("build-"))


class Layers:
    """The libraries (by folder: "app", "app/qt") and programs that the top
    folders' own CMakeLists.txt make, with what each stands on directly."""

    def __init__(self, root, folders):
        self.deps = {}      # unit -> units it names
        self.programs = {}  # program name -> the library folder holding its entry
        self.files = {}     # a program's source file -> program name
        folder_of, named, links, qv = {}, {}, {}, set()
        for top in folders:
            path = os.path.join(root, top, "CMakeLists.txt")
            if not os.path.exists(path):
                continue
            with open(path, encoding="utf-8") as f:
                text = re.sub(r"#.*", "", f.read())
            for kind, args in CALL.findall(text):
                words = args.split()
                if not words:
                    continue
                if kind == "add_executable":
                    for w in words[1:]:
                        if w.endswith(SOURCES):
                            self.files[os.path.normpath(os.path.join(top, w))] = words[0]
                    continue
                if kind == "target_link_libraries":
                    links.setdefault(words[0], set()).update(words[1:])
                    continue
                folder = top
                if kind == "qv_library" and "DIR" in words:
                    folder = top + "/" + words[words.index("DIR") + 1]
                folder_of[words[0]] = folder
                named.setdefault(folder, set())
                if kind == "qv_library":
                    qv.add(folder)
                if kind == "qv_library" and "DEPS" in words:
                    for w in words[words.index("DEPS") + 1:]:
                        if w in ("EXCLUDE", "DIR", "QT"):
                            break
                        named[folder].add(w)
        # A plain add_library counts when a library stands on it (the resources);
        # the test mains do not.
        used = set().union(*named.values()) if named else set()
        named = {folder: libs for folder, libs in named.items()
                 if folder in qv or any(lib in used for lib, f in folder_of.items() if f == folder)}
        self.libraries = set(named)
        for folder, libs in named.items():
            self.deps[folder] = {folder_of[lib] for lib in libs if lib in folder_of} - {folder}
        for program in sorted(set(self.files.values())):
            linked = {folder_of[lib] for lib in links.get(program, ()) if lib in folder_of}
            entry = min(f for f, p in self.files.items() if p == program)
            if not linked:
                # A program that links none of ours is a piece of the library
                # beside it (the launcher, carried inside platform/).
                for f in [f for f, p in self.files.items() if p == program]:
                    del self.files[f]
                continue
            self.deps[program] = linked
            self.programs[program] = self.library_of(entry)
        self.closure = {unit: self._below(unit) for unit in self.deps}

    def _below(self, unit):
        """Every unit under UNIT; a qt/ or ui/ part also stands on its own core."""
        seen, todo = set(), [unit]
        core = unit.split("/")[0]
        if core != unit and core in self.libraries:
            todo.append(core)
            seen.add(core)
        while todo:
            for d in self.deps.get(todo.pop(), ()):
                if d not in seen:
                    seen.add(d)
                    todo.append(d)
        return seen

    def library_of(self, path):
        """The library holding PATH (relative to the root), or None for the
        folders that hold none."""
        folder = os.path.dirname(path)
        while folder:
            if folder in self.libraries:
                return folder
            folder = os.path.dirname(folder)
        return None

    def unit_of(self, path):
        return self.files.get(path) or self.library_of(path)

    def name(self, unit, path=None):
        if unit in self.programs:
            return "the program " + unit
        return (unit or path.split(os.sep)[0]) + "/"

    def bottom_up(self):
        order, done = [], set()

        def visit(lib, path):
            if lib in done or lib in path:
                return
            for d in sorted(self.deps.get(lib, ())):
                visit(d, path | {lib})
            done.add(lib)
            order.append(lib)

        for lib in sorted(self.libraries):
            visit(lib, set())
        return order


def resolve(root, path, spelling):
    """Where an include in PATH lands, relative to the root, or None when it
    lands outside the project (the system's headers). A quoted name is looked
    up in the including file's folder first, as the compiler does, then from
    the root (the one include folder of every library)."""
    name = spelling[1:-1].strip()
    if not name or os.path.isabs(name):
        return None
    from_root = os.path.normpath(name)
    beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
    if spelling[0] == '"' and (os.path.exists(os.path.join(root, beside)) or
                               name.startswith(".") and
                               not os.path.exists(os.path.join(root, from_root))):
        return None if beside.startswith("..") else beside
    first = from_root.split(os.sep)[0]
    if from_root.startswith("..") or first == from_root or first.startswith("."):
        return None
    if first == "build" or first.startswith("build-"):
        return None
    return from_root if os.path.isdir(os.path.join(root, first)) else None


def includes(root, folders):
    """(including file, spelling, landing path) for every include of the
    folders' sources that lands in the project."""
    for top in folders:
        for base, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(base, name), root)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for spelling in INCLUDE.findall(text):
                    target = resolve(root, path, spelling)
                    if target is not None:
                        yield path, spelling, target


def faults(root):
    """The lines to print, one per fault."""
    layers = Layers(root, top_folders(root))
    out, used = [], set()

    def allowed(unit, of):
        if (unit, of) in ALLOWED:
            used.add((unit, of))
            return True
        return False

    for unit in sorted(layers.deps):
        if unit in layers.closure[unit]:
            out.append("check-layers: %s stands on itself through DEPS" % layers.name(unit))
    for lib in sorted(layers.libraries):
        for dep in sorted(layers.deps[lib]):
            for program, home in sorted(layers.programs.items()):
                if dep == home and home != lib and not allowed(lib, dep):
                    out.append("check-layers: %s stands on %s, which holds %s's entry" %
                               (layers.name(lib), layers.name(dep), program))
    folders = sorted({lib.split("/")[0] for lib in layers.libraries})
    on_ports = {unit: {d for d in deps if d.split("/")[0] == PORT_LAYER}
                for unit, deps in layers.deps.items()}
    for path, spelling, target in includes(root, folders):
        unit, of = layers.unit_of(path), layers.unit_of(target)
        if unit is not None and of is not None and of.split("/")[0] == PORT_LAYER:
            on_ports[unit].add(of)
        if unit is None or of == unit or of in layers.closure[unit] or allowed(unit, of):
            continue
        out.append("check-layers: %s includes %s: %s is not below %s" %
                   (path, spelling, layers.name(of, target), layers.name(unit)))
    for unit, ports in sorted(on_ports.items()):
        if unit.split("/")[0] == PORT_LAYER or PORT_USER in layers.closure[unit] | {unit}:
            continue
        for of in sorted(ports - {unit}):
            if not allowed(unit, of):
                out.append("check-layers: %s stands on %s, the port layer, which only %s and "
                           "what stands on it use" %
                           (layers.name(unit), layers.name(of), layers.name(PORT_USER)))
    for lib, of in sorted(set(ALLOWED) - used):
        out.append("check-layers: %s/ no longer needs %s/: take it off ALLOWED" % (lib, of))
    return out


def main(argv=None):
    args = sys.argv[1:] if argv is None else argv
    roots = [a for a in args if a != "--order"]
    root = roots[0] if roots else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if "--order" in args:
        layers = Layers(root, top_folders(root))
        print(" -> ".join(lib + "/" for lib in layers.bottom_up()))
        return 0
    lines = faults(root)
    for line in lines:
        print(line)
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main())
