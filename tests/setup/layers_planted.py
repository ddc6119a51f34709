#!/usr/bin/env python3
"""layers_planted.py SOURCE BUILD: the layer check passes on the tree, and fails
on each spelling of an include that is not below, planted into a scratch copy
of the tree's sources, and names it. All cases run in one interpreter: starting
one per case is most of the time on a busy machine."""
import contextlib
import importlib.util
import io
import os
import shutil
import sys
import tempfile

src, build = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(src, "scripts", "check-layers.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)


def says(path, include, folder, lib):
    return "check-layers: %s includes %s: %s is not below %s" % (path, include, folder, lib)


CASES = [  # file, planted line, expected output (None: passes)
    ("printlink/driver_link.cpp", '#include "app_ui/main_screen.h"',
     says("printlink/driver_link.cpp", '"app_ui/main_screen.h"', "app_ui/", "printlink/")),
    ("xbase/table.cpp", "#include <faximage/qff_format.h>",
     says("xbase/table.cpp", "<faximage/qff_format.h>", "faximage/", "xbase/")),
    ("xbase/table.cpp", "  #  include<faximage/qff_format.h>",
     says("xbase/table.cpp", "<faximage/qff_format.h>", "faximage/", "xbase/")),
    ("printlink/driver_link.cpp", '#include "../app_ui/main_screen.h"',
     says("printlink/driver_link.cpp", '"../app_ui/main_screen.h"', "app_ui/", "printlink/")),
    ("app/qt/url_label.cpp", '#include "../../app_ui/main_screen.h"',
     says("app/qt/url_label.cpp", '"../../app_ui/main_screen.h"', "app_ui/", "app/qt/")),
    ("coverdesign/template_files.cpp", '#include "app/app_utils.h"',
     says("coverdesign/template_files.cpp", '"app/app_utils.h"', "app/", "coverdesign/")),
    # A core never includes its own qt/ or ui/ part, however spelt.
    ("app/app_utils.cpp", '#include "app/qt/url_label.h"',
     says("app/app_utils.cpp", '"app/qt/url_label.h"', "app/qt/", "app/")),
    ("app/app_utils.cpp", '#include "qt/url_label.h"',
     says("app/app_utils.cpp", '"qt/url_label.h"', "app/qt/", "app/")),
    ("coverdesign/template_files.cpp", "#include <coverdesign/ui/dialog_style.h>",
     says("coverdesign/template_files.cpp", "<coverdesign/ui/dialog_style.h>", "coverdesign/ui/",
          "coverdesign/")),
    # Neither the controller nor its windows stand on qv's windows.
    ("ntctl/controller.cpp", '#include "app_ui/main_screen.h"',
     says("ntctl/controller.cpp", '"app_ui/main_screen.h"', "app_ui/", "ntctl/")),
    ("ntctl/ui/main_form.cpp", '#include "app_ui/main_screen.h"',
     says("ntctl/ui/main_form.cpp", '"app_ui/main_screen.h"', "app_ui/", "ntctl/ui/")),
    # A program's entry stands on what the program links.
    ("ntinst/main.cpp", '#include "platform/qt/qt_message_service.h"', None),
    ("ntinst/main.cpp", '#include "app/app_utils.h"',
     says("ntinst/main.cpp", '"app/app_utils.h"', "app/", "the program qvntinst")),
    # The port layer is for the fax engine and what stands on it, even where DEPS
    # reach it through the image layer.
    ("coverdesign/template_files.cpp", "#include <serial/com_port.h>",
     "check-layers: coverdesign/ stands on serial/, the port layer, which only faxengine/ "
     "and what stands on it use"),
    ("app/app_utils.cpp", '#include "serial/com_port.h"', None),
    ("platform/folders.cpp", '#include "tests/common/test_dirs.h"',
     says("platform/folders.cpp", '"tests/common/test_dirs.h"', "tests/", "platform/")),
    # A part includes its own core; the system's headers and what lies outside
    # the project do not count; tests stand above all.
    ("app/qt/url_label.cpp", '#include "../app_utils.h"', None),
    ("xbase/table.cpp", "#include <cups/cups.h>\n#include <string>\n#include \"../../x/y.h\"",
     None),
    ("tests/common/test_dirs.cpp", '#include "app_ui/main_screen.h"', None),
]


def run(root):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        code = check.main([root])
    return code, out.getvalue().splitlines()


def sources(folder, names):
    return [n for n in names if not os.path.isdir(os.path.join(folder, n)) and
            not n.endswith((".h", ".cpp")) and n != "CMakeLists.txt"]


faults = 0


def expect(what, code, lines, wanted):
    global faults
    if code != (1 if wanted else 0) or lines != wanted:
        print("FAULT: %s exits %d and gives: %s" % (what, code, "\n".join(lines)))
        faults += 1


code, lines = run(src)
expect("the tree", code, lines, [])

os.makedirs(os.path.join(build, "test-tmp"), exist_ok=True)
with tempfile.TemporaryDirectory(dir=os.path.join(build, "test-tmp"), prefix="layers-") as tmp:
    copy = os.path.join(tmp, "tree")
    os.makedirs(copy)
    for top in check.top_folders(src):
        if os.path.exists(os.path.join(src, top, "CMakeLists.txt")) or top == "tests":
            shutil.copytree(os.path.join(src, top), os.path.join(copy, top), ignore=sources)
    for path, line, expected in CASES:
        file = os.path.join(copy, path)
        with open(file, encoding="utf-8") as f:
            before = f.read()
        with open(file, "a", encoding="utf-8") as f:
            f.write("\n%s\n" % line)
        code, lines = run(copy)
        expect("%s with %r" % (path, line), code, lines, [expected] if expected else [])
        with open(file, "w", encoding="utf-8") as f:
            f.write(before)

    # What the allowed list lets pass is found without it, and an entry that
    # nothing needs any more is named.
    planted = os.path.join(copy, "coverdesign", "template_files.cpp")
    with open(planted, encoding="utf-8") as f:
        before = f.read()
    with open(planted, "a", encoding="utf-8") as f:
        f.write('\n#include "app/app_utils.h"\n')
    check.ALLOWED[("coverdesign", "app")] = "planted"
    code, lines = run(copy)
    expect("an allowed coverdesign -> app", code, lines, [])
    del check.ALLOWED[("coverdesign", "app")]
    code, lines = run(copy)
    expect("the same without its entry", code, lines,
           [says("coverdesign/template_files.cpp", '"app/app_utils.h"', "app/", "coverdesign/")])
    with open(planted, "w", encoding="utf-8") as f:
        f.write(before)
    check.ALLOWED[("xbase", "faximage")] = "planted"
    code, lines = run(copy)
    expect("an allowed xbase -> faximage", code, lines,
           ["check-layers: xbase/ no longer needs faximage/: take it off ALLOWED"])
    del check.ALLOWED[("xbase", "faximage")]

    # A cycle in the declared order.
    cmake = os.path.join(copy, "platform", "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as f:
        text = f.read()
    declared = "qv_library(platform DEPS resources"
    if declared not in text:
        print("FAULT: platform/CMakeLists.txt lacks %r" % declared)
        faults += 1
    with open(cmake, "w", encoding="utf-8") as f:
        f.write(text.replace(declared, declared + " xbase"))
    code, lines = run(copy)
    expect("platform standing on xbase", code, lines,
           ["check-layers: platform/ stands on itself through DEPS",
            "check-layers: xbase/ stands on itself through DEPS"])

print("%d fault(s)" % faults)
sys.exit(1 if faults else 0)
