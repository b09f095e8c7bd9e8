#!/usr/bin/env python3
"""Fails the link of a configuration when the executable would import strongly a symbol that the
SDK's or libc++'s headers declare as introduced on macOS after the target: dyld refuses to start
it there, whatever way the code reached the symbol (an asm label, a template, a virtual call, a
declaration of its own) and whatever the compile-time warnings said.

imports.py --zig ZIG --sdk DIR... --cache DIR --target VERSION --work WORK CONFIG...

What the executable imports is read from what the link loads, as a Mac's linker loads it: the
objects it names, and the members of its archives that define a symbol still wanted (all of them
where it says -all_load or -force_load). A symbol that none of them defines comes from libSystem,
libc++ or another library (here the toolchain's own libc++ is linked in, on a Mac it is a library):
it is imported, weakly only if every reference to it is weak. When each symbol came is read from
one AST dump of all the SDK's and libc++'s headers, compiled as the check compiles the tree, kept
in CACHE by the toolchain and the headers; a symbol they do not declare is left to the other rules.
"""
import argparse
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import threading
from pathlib import Path

N_STAB, N_TYPE, N_EXT, N_UNDF, N_WEAK_REF = 0xE0, 0x0E, 0x01, 0x00, 0x0040
LC_SYMTAB = 0x2
MH_MAGIC_64 = 0xFEEDFACF


def version(text):
    return tuple(int(p) for p in text.split("."))


def symbols(data):
    """(defined external names, {undefined name: weak}) of the Mach-O 64 object in DATA."""
    if len(data) < 32 or struct.unpack_from("<I", data)[0] != MH_MAGIC_64:
        raise ValueError("not a 64-bit Mach-O object")
    ncmds = struct.unpack_from("<I", data, 16)[0]
    off, defined, undefined = 32, set(), {}
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, off)
        if cmd == LC_SYMTAB:
            symoff, nsyms, stroff, _ = struct.unpack_from("<IIII", data, off + 8)
            for i in range(nsyms):
                strx, ntype, _, desc, value = struct.unpack_from("<IBBHQ", data, symoff + 16 * i)
                if ntype & N_STAB or not ntype & N_EXT:
                    continue
                end = data.index(b"\0", stroff + strx)
                name = data[stroff + strx:end].decode(errors="replace")
                if ntype & N_TYPE == N_UNDF and value == 0:
                    undefined[name] = bool(desc & N_WEAK_REF)
                else:
                    defined.add(name)
        off += size
    return defined, undefined


def members(data):
    """(name, bytes) of each object in the BSD-format archive DATA."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an archive")
    off, found = 8, []
    while off + 60 <= len(data):
        header = data[off:off + 60]
        name, size = header[:16].decode().strip(), int(header[48:58].decode().strip())
        body = data[off + 60:off + 60 + size]
        if name.startswith("#1/"):
            n = int(name[3:])
            name, body = body[:n].rstrip(b"\0").decode(errors="replace"), body[n:]
        if not name.startswith("__.SYMDEF"):
            found.append((name, body))
        off += 60 + size + (size & 1)
    return found


def imports(objects, archives, load_all):
    """{symbol: (strong, [who references it])} of what the objects and the archive members loaded
    the way a Mac's linker loads them leave undefined. OBJECTS and ARCHIVES are (name, bytes)."""
    loaded = [(name, *symbols(data)) for name, data in objects]
    pending = [(f"{a}({m})", *symbols(d)) for a, data in archives for m, d in members(data)]
    while True:
        defined = set().union(*(d for _, d, _ in loaded))
        wanted = {s for _, _, u in loaded for s in u} - defined
        pulled = [p for p in pending if load_all or p[1] & wanted]
        if not pulled:
            break
        loaded += pulled
        pending = [p for p in pending if p not in pulled]
    found = {}
    for name, _, undefined in loaded:
        for s, weak in undefined.items():
            if s not in defined:
                strong, who = found.get(s, (False, []))
                found[s] = (strong or not weak, who + [name])
    return found


DUMP_NODE = re.compile(r"^([-|` ]*)([A-Za-z]\w*)(.*)$")
# The decls that a symbol names, and the scopes that name them.
SYMBOL_DECLS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl", "VarDecl"}
SCOPES = {"NamespaceDecl", "CXXRecordDecl", "ClassTemplateDecl", "ClassTemplateSpecializationDecl",
          "ClassTemplatePartialSpecializationDecl", "LinkageSpecDecl", "FunctionTemplateDecl"}
AVAILABLE = re.compile(r" (?:Inherited |Implicit )*macos ([\d.]+) ")


def decl_name(rest):
    """The name in the rest of a dump line of a decl: the word before its type."""
    head = rest.split(" '", 1)[0].split()
    name = head[-1] if head else ""
    # A constructor template's arguments, which a demangled name leaves out too.
    return name if name.startswith("operator") else re.sub(r"<.*>$", "", name)


def introduced(dump_lines, target):
    """{'c': {symbol: version}, 'cxx': {qualified name: version}} of the decls in an AST dump (clang's
    -ast-dump) that macOS has only after TARGET, their own marking or that of what holds them."""
    target = version(target)
    c, cxx = {}, {}
    stack = []  # (depth, kind, name, version or None) of the scopes that hold what comes
    current = None  # [depth, kind, name, version, label, scopes] of the decl being read

    def add(table, key, ver):
        table[key] = max(table.get(key, ver), ver, key=version)

    def names(scopes):
        return [n for k, n, _ in scopes if k not in ("LinkageSpecDecl", "FunctionTemplateDecl", "TemplatedRecord")]

    def close():
        nonlocal current
        if current is not None:
            _, kind, name, ver, label, scopes = current
            if ver is not None and version(ver) > target and name:
                named = names(scopes)
                if kind in ("FunctionDecl", "VarDecl") and not named and any(
                        k == "LinkageSpecDecl" and n == "C" for k, n, _ in scopes):
                    add(c, label or "_" + name, ver)
                add(cxx, "::".join(named + [name]), ver)
        current = None

    def pop(depth):
        while stack and stack[-1][0] >= depth:
            d, kind, name, ver = stack.pop()
            # A class's own data (its vtable, its typeinfo) came with it.
            if ver is not None and version(ver) > target and kind != "NamespaceDecl":
                held = names([(k, n, v) for _, k, n, v in stack])
                add(cxx, "::".join(held if kind == "TemplatedRecord" else held + [name]), ver)

    for line in dump_lines:
        m = DUMP_NODE.match(line)
        if not m:
            continue
        depth, kind, rest = len(m.group(1)) // 2, m.group(2), m.group(3)
        if current is not None and depth > current[0]:
            # What a decl holds: its markings; its parameters and body name nothing imported.
            if depth == current[0] + 1 and kind == "AvailabilityAttr":
                a = AVAILABLE.search(rest)
                if a:
                    current[3] = a.group(1) if current[3] is None else max(current[3], a.group(1), key=version)
            elif depth == current[0] + 1 and kind == "AsmLabelAttr":
                label = re.search(r'"([^"]*)"', rest)
                if label:
                    current[4] = label.group(1)
            continue
        close()
        pop(depth)
        if kind == "AvailabilityAttr":
            a = AVAILABLE.search(rest)
            if a and stack and stack[-1][0] == depth - 1:
                d, k, n, v = stack[-1]
                stack[-1] = (d, k, n, a.group(1) if v is None else max(v, a.group(1), key=version))
            continue
        if kind in SCOPES:
            if kind == "LinkageSpecDecl":
                name = rest.split()[-1]
            elif kind == "NamespaceDecl":
                name = rest.split()[-2] if rest.endswith(" inline") else rest.split()[-1]
            else:
                words = [w for w in rest.split(" '")[0].split() if w not in ("definition", "implicit")]
                name = words[-1] if words else ""
            # The class's name repeated inside it (clang's injected class name) is no new scope.
            if " implicit " in rest and kind == "CXXRecordDecl":
                continue
            # The class a class template declares is named by the template.
            if kind == "CXXRecordDecl" and stack and stack[-1][:3] == (depth - 1, "ClassTemplateDecl", name):
                kind = "TemplatedRecord"
            stack.append((depth, kind, name, None))
        elif kind in SYMBOL_DECLS:
            scopes = [(k, n, v) for _, k, n, v in stack]
            inherited = next((v for _, _, v in reversed(scopes) if v), None)
            current = [depth, kind, decl_name(rest), inherited, None, scopes]
    close()
    pop(0)
    return {"c": c, "cxx": cxx}


def demangled_scope(text):
    """The qualified name a demangled C++ symbol names: its templates' arguments, parameters and
    return type left out; for the data of a class (its vtable, typeinfo) the class."""
    for prefix in ("vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ", "guard variable for "):
        if text.startswith(prefix):
            text = text[len(prefix):]
    out, depth = [], 0
    i = 0
    while i < len(text):
        ch = text[i]
        if text.startswith("operator", i) and depth == 0:
            m = re.match(r"operator(\(\)|\[\]|[^\s(]+|\s[\w:]+)", text[i:])
            if m:
                out.append(m.group(0))
                i += len(m.group(0))
                continue
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            break
        elif depth == 0:
            out.append(ch)
        i += 1
    return "".join(out).strip().split(" ")[-1]


def header_source(sdk, libcxx):
    """A source that includes every header of the SDK's folders and every public one of libc++."""
    found = []
    if libcxx and Path(libcxx).is_dir():
        found += sorted(f.name for f in Path(libcxx).iterdir() if f.is_file() and "." not in f.name and not f.name.startswith("__"))
    seen = set()
    for d in sdk:
        for path in sorted(Path(d).rglob("*.h")):
            rel = str(path.relative_to(d))
            if rel not in seen:
                seen.add(rel)
                found.append(rel)
    return found


def reference(zig, sdk, target, cache, work):
    """The introduced versions of the headers' decls, from the cache or one AST dump."""
    libcxx = Path(zig).parent / "lib" / "libcxx" / "include"
    headers = header_source(sdk, libcxx)
    stamp = hashlib.sha256("\0".join(
        [hashlib.sha256(Path(__file__).read_bytes()).hexdigest(), target,
         str(os.path.realpath(zig)), str(os.stat(os.path.realpath(zig)).st_mtime_ns)]
        + [f"{h}:{os.stat(p).st_mtime_ns}:{os.stat(p).st_size}" for d in [*sdk, str(libcxx)] for h in headers
           for p in [Path(d, h)] if p.exists()]).encode()).hexdigest()
    kept = Path(cache) / f"{stamp}.json"
    try:
        return json.loads(kept.read_text())
    except (OSError, ValueError):
        pass
    # A header that cannot be read alone (one that needs a framework the toolchain lacks) ends the
    # compile: it is left out and the rest read again.
    left_out = set()
    while True:
        src = Path(work) / "sdk-headers.cpp"
        src.write_text("".join(f"#if __has_include(<{h}>)\n#include <{h}>\n#endif\n"
                               for h in headers if h not in left_out))
        words = [zig, "c++", "-target", f"x86_64-macos.{target}", *[w for d in sdk for w in ("-idirafter", d)],
                 "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS", "-std=c++20", "-w", "-ferror-limit=0",
                 "-Xclang", "-ast-dump", "-c", "-o", str(Path(work) / "sdk-headers.o"), str(src)]
        with subprocess.Popen(words, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace") as p:
            # The dump is large; read as it comes, its errors after.
            err = []
            t = threading.Thread(target=lambda: err.append(p.stderr.read()))
            t.start()
            found = introduced(p.stdout, target)
            t.join()
        fatal = re.search(r"In file included from " + re.escape(str(src)) + r":(\d+):(?:(?!\n[^\n]*:\d+:\d+: ).)*\n[^\n]*: fatal error", err[0], re.S)
        if "fatal error:" not in err[0]:
            break
        header = headers_included(src).get(int(fatal.group(1))) if fatal else None
        # What the compile did not read is not known: the check cannot go on without it.
        if header is None or header in left_out:
            sys.exit("check-macos: the SDK's and libc++'s headers cannot be read for their markings:\n" + err[0][-2000:])
        left_out.add(header)
    if not found["c"] and not found["cxx"]:
        sys.exit("check-macos: the SDK's headers at hand declare nothing newer than macOS " + target
                 + ": the check cannot judge the executable's imports")
    Path(cache).mkdir(parents=True, exist_ok=True)
    # One toolchain at a time: what another one's headers declared goes.
    for old in Path(cache).glob("*.json"):
        old.unlink(missing_ok=True)
    new = kept.with_suffix(f".{os.getpid()}")
    new.write_text(json.dumps(found))
    new.replace(kept)
    return found


def headers_included(src):
    """{line: header} of the includes of SRC."""
    return {i: m.group(1) for i, line in enumerate(Path(src).read_text().splitlines(), 1)
            for m in [re.match(r"#include <(.+)>$", line)] if m}


def judge(found, newer, demangle):
    """'symbol (macOS V), imported by ...' for each strong import that NEWER says came after the target."""
    strong = sorted(s for s, (is_strong, _) in found.items() if is_strong)
    cxx = [s for s in strong if s.startswith("__Z")]
    names = dict(zip(cxx, demangle(cxx))) if cxx else {}
    bad = []
    for s in strong:
        ver = newer["c"].get(s)
        shown = s[1:]
        if ver is None and s in names:
            shown = names[s]
            ver = newer["cxx"].get(demangled_scope(shown))
        if ver is not None:
            who = sorted(set(found[s][1]))
            bad.append(f"{shown} (macOS {ver}), imported by {', '.join(who[:6])}"
                       + (f" and {len(who) - 6} more" if len(who) > 6 else ""))
    return bad


def cxxfilt(names):
    r = subprocess.run(["c++filt", "-_"], input="\n".join(names) + "\n", capture_output=True, text=True, check=True)
    return r.stdout.splitlines()


def link_inputs(args_file):
    """The objects and archives a link's arguments (one a line) name, and whether it loads every member."""
    words = Path(args_file).read_text().splitlines()
    load_all = any("all_load" in w or "force_load" in w for w in words)
    objects = [w for w in words if w.endswith(".o") and os.path.isfile(w)]
    archives = [w for w in words if w.endswith(".a") and os.path.isfile(w)]
    return objects, archives, load_all


def shown(path):
    """An object of the check as its target and source (WORK/obj/CONFIG/TARGET/N-SOURCE.o), a member
    of an archive as the archive and its source."""
    m = re.search(r"^(.*)\((?:\d+-)?(.+?)\.o\)$", path)
    if m:
        return f"{Path(m.group(1)).name}({m.group(2)})"
    m = re.search(r"/obj/[^/]+/([^/]+)/\d+-(.+?)\.o$", path)
    return f"{m.group(1)}/{m.group(2)}" if m else Path(path).name


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--zig", required=True)
    p.add_argument("--sdk", action="append", default=[])
    p.add_argument("--cache", required=True)
    p.add_argument("--target", default="10.15")
    p.add_argument("--work", required=True)
    p.add_argument("configs", nargs="+")
    args = p.parse_args()
    newer = reference(args.zig, args.sdk, args.target, args.cache, args.work)
    failed = False
    for config in args.configs:
        objects, archives, load_all = link_inputs(Path(args.work) / f"link-{config}.args")
        found = imports([(o, Path(o).read_bytes()) for o in objects], [(a, Path(a).read_bytes()) for a in archives], load_all)
        found = {s: (strong, [shown(w) for w in who]) for s, (strong, who) in found.items()}
        bad = judge(found, newer, cxxfilt)
        if bad:
            failed = True
            print(f"check-macos: the executable ({config}) imports strongly what macOS {args.target} does not have, "
                  "and would not start there (call it after an availability check, or not at all):\n  "
                  + "\n  ".join(bad), file=sys.stderr)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
