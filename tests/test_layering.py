#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Data flows one way: app/ may use store/ and core/, store/ may use core/, core/ uses
neither, and neither lower layer knows JUCE's components or the desktop. cli/ (the
command line) may use store/ and core/ but never the desktop. Inside app/ the
folders stand on floors, and a folder includes only its own files and those of folders
on lower floors, so no two folders include each other, however indirectly. Every quoted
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

# The desktop's floors, lowest first. Services are non-visual and know no component;
# style draws with colours and fonts and knows no widget; the dialogs (generate/, editors/)
# reach the main view only through the interfaces of events/; shell/ is the top floor.
app_floors = ("events", "services", "style", "widgets", "generate", "editors", "view", "shell")
floor_of = {folder: level for level, folder in enumerate(app_floors)}


def app_folder(parts):
    """The folder of app/ that a path lies in, or None for a file directly in app/."""
    return parts[1] if len(parts) > 2 else None


def floor_failures(relative, name):
    here = app_folder(relative.parts)
    there = app_folder(pathlib.PurePosixPath(name).parts)
    if here is None or there is None or here == there:
        return []
    if here not in floor_of or there not in floor_of:
        return []  # reported once, below
    if floor_of[there] > floor_of[here]:
        return [f"{relative}: app/{here}/ must not include {name} (a floor above it)"]
    return []


failures = []
checked = 0

# A folder of app/ that stands on no floor fails even before it includes anything.
for folder in sorted(p.name for p in (root / "app").iterdir() if p.is_dir()):
    if folder not in floor_of:
        failures.append(f"app/{folder}/ stands on no floor: add it to app_floors")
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
            if layer == "app" and kind == '"' and name.startswith("app/"):
                failures.extend(floor_failures(relative, name))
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
