#!/usr/bin/env python3
"""Writes a curl/ header folder in which every libcurl name newer than the build's floor is poisoned.

curlfloor.py FLOOR CURLDIR MANDIR OUT

FLOOR is the oldest libcurl the build supports (7.85). CURLDIR holds libcurl's headers; MANDIR its
manual pages, which say when each name came: libcurl-symbols(3) for the options, infos and other
constants, each function's own page (its AVAILABILITY) for the functions. OUT/curl gets a link to
every header of CURLDIR but curl.h, and a curl.h that includes the real one and then poisons, after
everything libcurl declares, each name that came after FLOOR. A use of one then fails to compile
with "attempt to use a poisoned identifier"; the comment beside each name gives its version.
"""
import gzip
import os
import re
import sys
from pathlib import Path

VERSION = r"(\d+\.\d+(?:\.\d+)?)"


def version(text):
    return tuple(int(p) for p in (text.split(".") + ["0"])[:3])


def constants(page):
    """Name and version of each entry of libcurl-symbols(3): ".IP NAME" then "Introduced in V"."""
    names = {}
    name = None
    for line in page.splitlines():
        if line.startswith(".IP "):
            name = line[4:].strip()
        elif name and (m := re.match(r"Introduced in " + VERSION, line)):
            names[name] = m.group(1)
            name = None
    return names


def functions(mandir):
    """Version of each function whose page says when it was added ("Added in V", "added in libcurl
    V"); "officially supported since" or "deemed stable since" a later one counts from then. Pages
    that give none ("Always") are for functions older than any floor the build could have."""
    names = {}
    for page in sorted(Path(mandir).glob("curl_*.3.gz")):
        text = gzip.open(page, "rt", errors="replace").read()
        m = re.search(r"^\.SH AVAILABILITY\n(.*?)(?=^\.SH|\Z)", text, re.M | re.S)
        if not m:
            continue
        found = re.findall(r"[Aa]dded in (?:libcurl )?" + VERSION, m.group(1))
        found += re.findall(r"(?:supported|stable) since " + VERSION, m.group(1))
        if found:
            names[page.name[: -len(".3.gz")]] = max(found, key=version)
    return names


def main(floor, curldir, mandir, out):
    symbols = Path(mandir) / "libcurl-symbols.3.gz"
    table = constants(gzip.open(symbols, "rt", errors="replace").read())
    if not table:
        sys.exit(f"curlfloor: no names in {symbols}")
    table.update(functions(mandir))
    later = sorted(n for n, v in table.items() if version(v) > version(floor))

    folder = Path(out) / "curl"
    folder.mkdir(parents=True)
    real = Path(curldir).resolve()
    for header in sorted(real.iterdir()):
        if header.name != "curl.h":
            os.symlink(header, folder / header.name)
    lines = [
        f"/* libcurl {floor} as the oldest the build supports: the names that came later are poisoned",
        f"   (from {symbols} and the functions' pages). Written by check-macos. */",
        f'#include "{real / "curl.h"}"',
    ]
    lines += [f"#pragma GCC poison {n} /* libcurl {table[n]} */" for n in later]
    (folder / "curl.h").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2])
    main(*sys.argv[1:])
