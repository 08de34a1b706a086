#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the files the package installs, as the build configures them.

  desktop  DESKTOP_FILE            desktop-file-validate without errors or warnings,
                                   and the keys the menu needs
  metainfo METAINFO DESKTOP VERSION appstreamcli validate without errors or warnings;
                                   id, launchable, screenshot and newest release
  manpage  MANPAGE QUORVEL VERSION  groff and man render it without warnings; every
                                   console option of --help and --tray are described
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.quorvel.Quorvel"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def desktop_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys.setdefault(key, value)
    return keys


# --- menu entry ---------------------------------------------------------------------
def check_desktop(path):
    check(os.path.basename(path) == APP_ID + ".desktop", f"menu entry is named after the application id ({path})")
    result = run("desktop-file-validate", path)
    complaints = [l for l in result.stdout.splitlines() if "error:" in l or "warning:" in l]
    check(result.returncode == 0 and not complaints, "desktop-file-validate: no errors or warnings\n" + result.stdout)

    keys = desktop_keys(path)
    expected = {"Type": "Application", "Name": "Quorvel", "GenericName": "Password Generator",
                "Exec": "quorvel", "TryExec": "quorvel", "Icon": APP_ID, "Terminal": "false",
                "Categories": "Utility;Security;", "StartupWMClass": "Quorvel"}
    for key, value in expected.items():
        check(keys.get(key) == value, f"{key}={value} (got {keys.get(key)})")
    check(bool(keys.get("Comment")), "a Comment")
    check("Actions" not in keys, "no desktop actions the program does not have")


# --- AppStream ----------------------------------------------------------------------
def check_metainfo(path, desktop, version):
    check(os.path.basename(path) == APP_ID + ".metainfo.xml", "metainfo is named after the application id")
    result = run("appstreamcli", "validate", "--no-net", "--no-color", path)
    issues = [l for l in result.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    check(result.returncode == 0 and not issues, "appstreamcli validate: no errors or warnings\n" + result.stdout)

    root = ET.parse(path).getroot()
    check(root.get("type") == "desktop-application", "a desktop application component")
    check(root.findtext("id") == APP_ID, f"component id {root.findtext('id')}")
    check(root.findtext("launchable") == os.path.basename(desktop), "launchable is the installed menu entry")
    check(root.findtext("project_license") == "GPL-3.0-or-later", "project licence GPL-3.0-or-later")
    check(root.findtext("metadata_license") == "CC0-1.0", "metadata licence CC0-1.0")
    check(bool(root.findtext("summary")) and root.find("description") is not None, "summary and description")
    shots = root.findall("screenshots/screenshot")
    check(len(shots) >= 1 and any(s.get("type") == "default" for s in shots), "a default screenshot")
    check(all((s.findtext("image") or "").startswith("https://") for s in shots), "screenshots are https images")
    releases = root.findall("releases/release")
    check(bool(releases) and releases[0].get("version") == version,
          f"newest release is the package's version {version} (got {releases[0].get('version') if releases else None})")
    check(root.findtext("provides/binary") == "quorvel", "provides the quorvel binary")


# --- manual page --------------------------------------------------------------------
def help_options(quorvel):
    """The option names in the console's --help text, such as ("-h", "--host-name")."""
    out = run(quorvel, "--console", "--help", timeout=30).stdout
    names = []
    for line in out.split("Options:", 1)[1].splitlines():
        words = line.split()
        names += [w for w in words[:2] if w.startswith("-")]
    return names


def check_manpage(path, quorvel, version):
    check(os.path.basename(path) == "quorvel.1", "manual page quorvel.1")
    groff = run("groff", "-man", "-Tutf8", "-ww", "-z", path)
    check(groff.returncode == 0 and groff.stderr == "", "groff -man -Tutf8 -ww: no warnings\n" + groff.stderr)

    # man-db's own run, with its warnings switched on, over the page gzipped as installed.
    work = tempfile.mkdtemp(prefix="quorvel-man-")
    try:
        page = os.path.join(work, "quorvel.1.gz")
        with open(path, "rb") as src, gzip.open(page, "wb") as dst:
            shutil.copyfileobj(src, dst)
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        man = run("man", "--warnings=w", "-l", page, env=env)
        check(man.returncode == 0 and man.stderr == "", "man --warnings -l: no warnings\n" + man.stderr)
        text = man.stdout
    finally:
        shutil.rmtree(work, ignore_errors=True)

    check(text.startswith("QUORVEL(1)"), "renders as QUORVEL(1)")
    check(f"Quorvel {version}" in text, f"footer names version {version}")
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "DESKTOP APPLICATION", "CONSOLE TOOL",
                    "EXIT STATUS", "FILES", "EXAMPLES"):
        check(re.search(rf"^{section}$", text, re.M) is not None, f"section {section}")
    options = help_options(quorvel)
    check(len(options) == 17, f"the console's --help lists 17 option names (got {len(options)})")
    for option in options + ["--help", "--version", "--tray"]:
        check(re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text) is not None, f"describes {option}")
    check(f".config/autostart/{APP_ID}.desktop" in text, "names the autostart entry")


def main():
    what, args = sys.argv[1], sys.argv[2:]
    {"desktop": check_desktop, "metainfo": check_metainfo, "manpage": check_manpage}[what](*args)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
