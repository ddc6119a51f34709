#!/usr/bin/env python3
"""layers_planted.py SOURCE: the layer check fails on an include of a folder
above, planted in a file of the tree, and names it. All cases run in one
interpreter: starting one per case is most of the time on a busy machine."""
import contextlib
import importlib.util
import io
import os
import sys

src = sys.argv[1]
spec = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(src, "scripts", "check-layers.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)


def says(path, folder, top):
    return 'check-layers: %s includes "%s/...", which is not below %s\n' % (path, folder, top)


CASES = [  # file, planted include, expected output (empty: passes)
    ("printlink/driver_link.cpp", "app_ui/main_screen.h",
     says("printlink/driver_link.cpp", "app_ui", "printlink")),
    ("xbase/table.cpp", "faximage/qff_format.h", says("xbase/table.cpp", "faximage", "xbase")),
    ("coverdesign/template_files.cpp", "app/app_utils.h",
     says("coverdesign/template_files.cpp", "app", "coverdesign")),
    ("platform/folders.cpp", "tests/common/test_dirs.h",
     says("platform/folders.cpp", "tests", "platform")),
    # Tests stand above all.
    ("tests/common/test_dirs.cpp", "app_ui/main_screen.h", ""),
]

faults = 0
for path, include, expected in CASES:
    out = io.StringIO()
    sys.argv = ["check-layers.py", "--plant", "%s=%s" % (path, include), src]
    with contextlib.redirect_stdout(out):
        code = check.main()
    if code != (1 if expected else 0) or out.getvalue() != expected:
        print("FAULT: %s including %s exits %d and gives: %s" % (path, include, code,
                                                                 out.getvalue()))
        faults += 1
print("%d fault(s)" % faults)
sys.exit(1 if faults else 0)
