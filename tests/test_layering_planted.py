#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The layering test catches what it is there to catch: on a copy of the sources, each
planted include that runs back up (or a folder that stands on no floor) makes it fail and
name the file, and the untouched copy passes.

usage: test_layering_planted.py REPOSITORY_ROOT
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1]).resolve()
checker = root / "tests" / "test_layering.py"

# (file that gets the include, the include, what the failure must say)
plants = (
    ("app/services/ClipboardGuard.cpp", "app/view/MainContent.h", "app/services/ must not include app/view/MainContent.h"),
    ("app/generate/Generator.cpp", "app/view/MainContent.h", "app/generate/ must not include app/view/MainContent.h"),
    ("app/generate/AnimalsContainer.cpp", "app/editors/Complexity.h", "app/generate/ must not include app/editors/Complexity.h"),
    ("app/editors/Settings.h", "app/shell/Application.h", "app/editors/ must not include app/shell/Application.h"),
    ("app/view/MainContent.cpp", "app/shell/Tray.h", "app/view/ must not include app/shell/Tray.h"),
    ("app/style/LookAndFeel.h", "app/widgets/TextButton.h", "app/style/ must not include app/widgets/TextButton.h"),
    ("app/events/Event.cpp", "app/services/ClipboardGuard.h", "app/events/ must not include app/services/ClipboardGuard.h"),
    ("store/Database.cpp", "app/view/DbView.h", "store/ must not include app/view/DbView.h"),
)


def copy_sources(target):
    for layer in ("core", "store", "cli", "app", "tests", "bench"):
        for path in (root / layer).rglob("*"):
            if path.is_file() and path.suffix in (".h", ".cpp"):
                destination = target / path.relative_to(root)
                destination.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, destination)


def run(tree):
    result = subprocess.run([sys.executable, str(checker), str(tree)], capture_output=True, text=True)
    return result.returncode, result.stdout


passed = failed = 0


def check(condition, what):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


with tempfile.TemporaryDirectory() as scratch:
    tree = pathlib.Path(scratch) / "tree"
    copy_sources(tree)

    status, output = run(tree)
    check(status == 0, f"the untouched copy passes\n{output}")

    for target, include, message in plants:
        path = tree / target
        original = path.read_text(encoding="utf-8")
        path.write_text(original + f'#include "{include}"\n', encoding="utf-8")
        status, output = run(tree)
        path.write_text(original, encoding="utf-8")
        check(status == 1 and f"{target}: {message}" in output, f"{target} including {include} fails\n{output}")

    # A new folder of app/ has to be placed on a floor before it counts.
    (tree / "app" / "extras").mkdir()
    (tree / "app" / "extras" / "Extra.h").write_text("#pragma once\n", encoding="utf-8")
    status, output = run(tree)
    check(status == 1 and "app/extras/ stands on no floor" in output, f"a folder on no floor fails\n{output}")

print(f"layering_planted: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
