#!/usr/bin/env python3
"""Writes a curl/ header folder that shows libcurl as the build's floor: its version, without the names that came later.

curlfloor.py FLOOR CURLDIR MANDIR OUT
curlfloor.py --floor TRACE ROOT     prints the floor that the configure traced in TRACE asks for
curlfloor.py --later FLOOR MANDIR   prints each name that came after FLOOR and its version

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
import json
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


def names(mandir):
    """Each name of libcurl's that its pages date, with its version."""
    symbols = Path(mandir) / "libcurl-symbols.3.gz"
    table = constants(gzip.open(symbols, "rt", errors="replace").read())
    if not table:
        sys.exit(f"curlfloor: no names in {symbols}")
    table.update(functions(mandir))
    return table


def later_names(floor, mandir):
    """The names that came after FLOOR, with their versions."""
    return {n: v for n, v in names(mandir).items() if version(v) > version(floor)}


def floor_of(trace, root):
    """The oldest libcurl the build asks for: the version of each find_package(CURL) that CMake ran
    from a file under ROOT, as its JSON trace (--trace-expand --trace-format=json-v1) shows. Exits
    naming the calls unless they give exactly one version (a call without one adds none)."""
    calls = []
    root = os.path.join(os.path.realpath(root), "")
    with open(trace, errors="replace") as lines:
        for line in lines:
            if '"find_package"' not in line.lower():
                continue
            try:
                call = json.loads(line)
            except ValueError:
                continue
            args = call.get("args") or []
            if call.get("cmd", "").lower() != "find_package" or not args or args[0] != "CURL":
                continue
            file = os.path.realpath(call.get("file", ""))
            if file.startswith(root):
                given = args[1] if len(args) > 1 and re.match(r"\d", args[1]) else None
                calls.append((f"{file[len(root):]}:{call.get('line')}", given and re.split(r"\.\.\.", given)[0]))
    found = sorted({v for _, v in calls if v})
    shown = ", ".join(f"{where} ({v or 'no version'})" for where, v in calls)
    if len(found) != 1:
        what = "more than one oldest libcurl" if found else "no oldest libcurl"
        sys.exit(f"check-macos: the CMake configure asks for {what} (find_package(CURL <version> REQUIRED) as it "
                 f"runs: {shown or 'none'}): ask for libcurl once, with the oldest version the build supports")
    return found[0]


def main(floor, curldir, mandir, out):
    symbols = Path(mandir) / "libcurl-symbols.3.gz"
    table = names(mandir)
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
    if sys.argv[1:2] == ["--floor"] and len(sys.argv) == 4:
        print(floor_of(*sys.argv[2:]))
    elif sys.argv[1:2] == ["--later"] and len(sys.argv) == 4:
        print("".join(f"{n} {v}\n" for n, v in sorted(later_names(*sys.argv[2:]).items())), end="")
    elif len(sys.argv) == 5:
        main(*sys.argv[1:])
    else:
        sys.exit(__doc__.strip().splitlines()[2])
