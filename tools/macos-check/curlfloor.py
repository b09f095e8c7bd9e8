#!/usr/bin/env python3
"""Writes a curl/ header folder that shows libcurl as the build's floor: its version, without the names that came later.

curlfloor.py FLOOR CURLDIR MANDIR OUT

FLOOR is the oldest libcurl the build supports (7.85). CURLDIR holds libcurl's headers; MANDIR its
manual pages, which say when each name came: libcurl-symbols(3) for the options, infos and other
constants, each function's own page (its AVAILABILITY) for the functions. OUT/curl gets a link to
every header of CURLDIR but curlver.h and those that read curl.h. Its curlver.h includes the real
one and gives FLOOR as the version; curl.h and each header that reads it include the real one and
then OUT/curl-floor.h, which reads every header of libcurl's and, after everything libcurl declares,
takes away each name that came after FLOOR: a macro is undefined, so that an #ifdef or #if takes
the floor's way; any other name (an enum value, a function) is poisoned, and a use of it fails to
compile with "attempt to use a poisoned identifier". A later macro that libcurl's own macros still
expand to cannot go and is poisoned too. The comment beside each name gives its version.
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


def macros(curldir):
    """Each macro the headers define, with the names its replacement uses."""
    found = {}
    for header in sorted(Path(curldir).glob("*.h")):
        text = header.read_text(errors="replace").replace("\\\n", " ")
        for name, body in re.findall(r"^[ \t]*#[ \t]*define[ \t]+(\w+)(.*)$", text, re.M):
            found.setdefault(name, set()).update(re.findall(r"[A-Za-z_]\w*", body))
    return found


def main(floor, curldir, mandir, out):
    symbols = Path(mandir) / "libcurl-symbols.3.gz"
    table = constants(gzip.open(symbols, "rt", errors="replace").read())
    if not table:
        sys.exit(f"curlfloor: no names in {symbols}")
    table.update(functions(mandir))
    later = sorted(n for n, v in table.items() if version(v) > version(floor))

    real = Path(curldir).resolve()
    defined = macros(real)
    kept = {u for m, uses in defined.items() if m not in later for u in uses if u in later}
    folder = Path(out) / "curl"
    folder.mkdir(parents=True)
    major, minor, patch = version(floor)
    written = f"Written by check-macos from {symbols} and the functions' pages."
    # A header that reads curl.h, as a source may include first, gets the floor once it has been
    # read whole: a name goes only after every declaration and macro of libcurl's that uses it.
    whole = sorted(h.name for h in real.glob("*.h")
                   if h.name == "curl.h" or re.search(r'^[ \t]*#[ \t]*include[ \t]*"curl\.h"', h.read_text(errors="replace"), re.M))
    for header in sorted(real.iterdir()):
        if header.name in whole:
            (folder / header.name).write_text(f"/* libcurl's {header.name}, then libcurl as the floor. {written} */\n"
                                              f'#include "{header}"\n#include "../curl-floor.h"\n')
        elif header.name != "curlver.h":
            os.symlink(header, folder / header.name)
    (folder / "curlver.h").write_text("\n".join([
        f"/* libcurl {major}.{minor}.{patch} as the oldest the build supports. {written} */",
        f'#include "{real / "curlver.h"}"',
        *(f"#undef LIBCURL_VERSION{m}" for m in ("", "_MAJOR", "_MINOR", "_PATCH", "_NUM")),
        f'#define LIBCURL_VERSION "{major}.{minor}.{patch}"',
        f"#define LIBCURL_VERSION_MAJOR {major}",
        f"#define LIBCURL_VERSION_MINOR {minor}",
        f"#define LIBCURL_VERSION_PATCH {patch}",
        f"#define LIBCURL_VERSION_NUM 0x{major:02x}{minor:02x}{patch:02x}",
    ]) + "\n")
    lines = [
        f"/* libcurl {major}.{minor}.{patch} as the oldest the build supports: after all of libcurl's headers,",
        f"   the names that came later are undefined or poisoned. {written} */",
        "#ifndef CHECK_MACOS_CURL_FLOOR",
        "#define CHECK_MACOS_CURL_FLOOR",
        *(f'#include "{real / h}"' for h in whole),
        '#include "curl/curlver.h"',
    ]
    for n in later:
        if n in defined and n not in kept:
            lines.append(f"#undef {n} /* libcurl {table[n]} */")
        else:
            lines.append(f"#pragma GCC poison {n} /* libcurl {table[n]} */")
    (Path(out) / "curl-floor.h").write_text("\n".join(lines + ["#endif"]) + "\n")

if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2])
    main(*sys.argv[1:])
