#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package, built by CPack from the Release build tree.

  build    CPACK CONFIG OUT_DIR        builds quorvel_<version>_<arch>.deb into OUT_DIR
  contents OUT_DIR VERSION BUILD_DIR   control fields, Depends against the libraries the
                                       binary needs, the file list, and the files
                                       extracted into a temporary root; the extracted
                                       binary passes its self-test
  lintian  OUT_DIR                     lintian reports no error and no warning
"""
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.quorvel.Quorvel"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
EXPECTED_FILES = sorted(
    ["./usr/bin/quorvel",
     f"./usr/share/applications/{APP_ID}.desktop",
     "./usr/share/doc/quorvel/changelog.gz",
     "./usr/share/doc/quorvel/copyright",
     f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
     "./usr/share/man/man1/quorvel.1.gz",
     f"./usr/share/metainfo/{APP_ID}.metainfo.xml"]
    + [f"./usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES])
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def the_package(out_dir):
    debs = glob.glob(os.path.join(out_dir, "*.deb"))
    if len(debs) != 1:
        raise SystemExit(f"expected one .deb in {out_dir}, found {debs}")
    return debs[0]


# --- build ------------------------------------------------------------------------
def build(cpack, config, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    result = run(cpack, "-G", "DEB", "--config", config, "-B", out_dir)
    print(result.stdout + result.stderr)
    check(result.returncode == 0, "cpack built the package")
    check(len(glob.glob(os.path.join(out_dir, "*.deb"))) == 1, "one .deb")


# --- contents ---------------------------------------------------------------------
def control_fields(deb):
    fields, name = {}, None
    for line in run("dpkg-deb", "-f", deb).stdout.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line[1:]
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def needed_packages(binary):
    """The Debian package of each library the binary names as NEEDED."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", binary).stdout)
    resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", run("ldd", binary).stdout, re.M))
    resolved.update({m.split("/")[-1]: m for m in re.findall(r"^\s*(/\S+ld-linux\S*)", run("ldd", binary).stdout, re.M)})
    # dpkg knows a library under /lib or /usr/lib; ask for every spelling at once.
    spellings = {}
    for library in needed:
        path = resolved.get(library, library)
        for candidate in {path, os.path.realpath(path), re.sub(r"^/lib", "/usr/lib", path),
                          re.sub(r"^/usr/lib", "/lib", path)}:
            spellings[candidate] = library
    owners = {}
    for line in run("dpkg", "-S", *spellings).stdout.splitlines():
        package, path = line.split(": ", 1)
        if path in spellings:
            owners[spellings[path]] = package.split(":")[0]
    return {library: owners.get(library) for library in needed}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None


def contents(out_dir, version, build_dir):
    deb = the_package(out_dir)
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check(os.path.basename(deb) == f"quorvel_{version}_{arch}.deb", f"named quorvel_{version}_{arch}.deb ({deb})")

    # Control fields.
    fields = control_fields(deb)
    field = lambda name: fields.get(name, "")
    for name, value in {"Package": "quorvel", "Version": version, "Architecture": arch,
                        "Section": "utils", "Priority": "optional"}.items():
        check(field(name) == value, f"{name}: {value} (got {field(name)})")
    check(re.match(r".+ <[^@\s]+@[^@\s]+>$", field("Maintainer")) is not None, "a Maintainer with an address")
    description = field("Description").splitlines()
    check(description[:1] == ["deterministic password generator"] and len(description) > 3,
          "a synopsis and a long description")
    depends = {d.strip().split(" ")[0] for d in field("Depends").split(",")}
    for dlopened in ("libxext6", "libxinerama1", "libxrandr2", "libxcursor1", "libxrender1"):
        check(dlopened in depends, f"Depends on {dlopened}, which JUCE opens at run time")

    # The file list.
    listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
    files = sorted(l.split()[-1] for l in listing if not l.startswith("d"))
    check(files == EXPECTED_FILES, "the expected files and no others:\n  " + "\n  ".join(files))
    wrong = []
    for line in listing:
        mode, owner, path = line.split()[0], line.split()[1], line.split()[-1]
        wanted = "drwxr-xr-x" if mode.startswith("d") else "-rwxr-xr-x" if path == "./usr/bin/quorvel" else "-rw-r--r--"
        if owner != "root/root" or mode != wanted:
            wrong.append(f"{path}: {mode} {owner}")
    check(not wrong, "owned by root, 0755 for folders and the binary, 0644 otherwise: " + ", ".join(wrong))

    # Extracted into a temporary root.
    root = tempfile.mkdtemp(prefix="quorvel-deb-")
    try:
        check(run("dpkg-deb", "-x", deb, root).returncode == 0, "dpkg-deb -x")
        binary = os.path.join(root, "usr/bin/quorvel")

        owners = needed_packages(binary)
        # A binary read wrongly would name no library at all, and pass the loop below unchecked.
        check({"libc.so.6", "libcrypto.so.3", "libsqlite3.so.0"} <= set(owners),
              f"readelf lists the libraries the binary needs ({sorted(owners)})")
        for library, package in sorted(owners.items()):
            check(package is not None and package in depends, f"{library} comes from {package}, in Depends")

        check("no symbols" in run("nm", binary).stderr, "the binary is stripped")

        test = run(binary, "--console", "-t", "-w", "1", timeout=300, stdin=subprocess.DEVNULL)
        check(test.returncode == 0, f"extracted binary: --console -t -w 1 exits 0 (got {test.returncode})")
        check("[+] Simple Hash & Encryption --- SUCCESFULLY ---" in test.stdout
              and "[+] Generation of passwords --- SUCCESFULLY ---" in test.stdout
              and "FAILED" not in test.stdout, "and both self-test groups pass\n" + test.stdout[-600:])

        share = os.path.join(root, "usr/share")
        for n in ICON_SIZES:
            size = png_size(os.path.join(share, f"icons/hicolor/{n}x{n}/apps/{APP_ID}.png"))
            check(size == (n, n), f"{n}x{n} icon is {n} x {n} pixels (got {size})")
        svg = ET.parse(os.path.join(share, f"icons/hicolor/scalable/apps/{APP_ID}.svg")).getroot()
        check(svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox") == "0 0 128 128", "scalable icon is an SVG")

        for installed, built in ((f"applications/{APP_ID}.desktop", f"{APP_ID}.desktop"),
                                 (f"metainfo/{APP_ID}.metainfo.xml", f"{APP_ID}.metainfo.xml")):
            with open(os.path.join(share, installed), "rb") as a, open(os.path.join(build_dir, "packaging", built), "rb") as b:
                check(a.read() == b.read(), f"{installed} is the validated one of the build")
        with gzip.open(os.path.join(share, "man/man1/quorvel.1.gz"), "rb") as a, \
             open(os.path.join(build_dir, "packaging/quorvel.1"), "rb") as b:
            check(a.read() == b.read(), "manual page is the validated one of the build, gzipped")
        with gzip.open(os.path.join(share, "doc/quorvel/changelog.gz"), "rt") as f:
            check(f.readline().startswith(f"quorvel ({version}) "), "changelog's newest entry is this version")
        with open(os.path.join(share, "doc/quorvel/copyright")) as f:
            text = f.read()
        check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
              and "License: GPL-3+" in text and "Material Design Icons" in text,
              "copyright: machine-readable, GPL-3+, and the icon artwork's attribution")
    finally:
        shutil.rmtree(root, ignore_errors=True)


# --- lintian ----------------------------------------------------------------------
def lintian(out_dir):
    result = run("lintian", "--info", "--display-info", "--no-tag-display-limit", the_package(out_dir), timeout=300)
    print(result.stdout + result.stderr)
    tags = [l for l in result.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    check(not tags, "lintian: no errors or warnings")


def main():
    what, args = sys.argv[1], sys.argv[2:]
    {"build": build, "contents": contents, "lintian": lintian}[what](*args)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
