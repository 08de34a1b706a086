#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Data flows one way: app/ may use store/ and core/, store/ may use core/, core/ uses
neither, and neither lower layer knows JUCE's components or the desktop. cli/ (the
command line) may use store/ and core/ but never the desktop. Every quoted
include names its layer from the repository root, so this scan of the include lines is
the whole proof.

usage: test_layering.py REPOSITORY_ROOT
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# Headers that the build generates from resources; they sit in the build tree.
generated = {"QuorvelAppData.h", "QuorvelIcons.h", "QuorvelAnimalData.h"}

# What each layer must not include (quoted prefixes, angle-bracket prefixes).
forbidden = {
    "core": (("store/", "app/", "cli/"), ("juce_", "sqlite3", "zlib")),
    "store": (("app/", "cli/"), ("juce_gui", "juce_graphics")),
    "cli": (("app/",), ("juce_gui", "juce_graphics")),
}
layers = ("core", "store", "cli", "app", "tests", "bench")

failures = []
checked = 0
for layer in layers:
    for path in sorted((root / layer).rglob("*")):
        if path.suffix not in (".h", ".cpp") or "reference" in path.parts:
            continue
        checked += 1
        text = path.read_text(encoding="utf-8")
        relative = path.relative_to(root)
        for kind, name in include.findall(text):
            if kind == '"':
                if name in generated:
                    continue
                if not name.startswith(tuple(l + "/" for l in layers)):
                    failures.append(f"{relative}: \"{name}\" does not name its layer")
                elif not (root / name).is_file():
                    failures.append(f"{relative}: \"{name}\" is no file under the root")
            quoted_bad, angle_bad = forbidden.get(layer, ((), ()))
            bad = quoted_bad if kind == '"' else angle_bad
            if name.startswith(bad):
                failures.append(f"{relative}: {layer}/ must not include {name}")

for line in failures:
    print(line)
print(f"{checked} files checked")
if checked < 50:
    print("too few files found: wrong root?")
    sys.exit(1)
print(f"layering: {0 if failures else 1} passed, {1 if failures else 0} failed")
sys.exit(1 if failures else 0)
