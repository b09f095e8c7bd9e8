#!/usr/bin/env python3
"""Compiles, with the cross compiler, every source that CMake compiles for the executable on macOS.

compile.py [options] CONFIG=BUILDDIR...  compiles; writes WORK/objects-CONFIG, the objects to link
compile.py --seeded VERSION BUILDDIR     fails unless every command targets macOS VERSION

Each BUILDDIR is a CMake build folder configured for macOS with the codemodel query of CMake's file
API. The executable's sources are those of its target and of every library it depends on, wherever
they lie; each is compiled with the command that CMake's compile_commands.json gives it, in the same
order, but for the compiler, the host's include folders (replaced by one of third-party headers
only) and the object file, and with the target, the SDK and the C++ library's availability markup
added. A source that CMake lists but compiles in no language the check knows fails by name.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

LINKED = {"EXECUTABLE", "STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
COMPILERS = {"CXX": "c++", "C": "cc"}
INCLUDE_FLAGS = ("-isystem", "-iquote", "-idirafter", "-I")
POISONED = re.compile(r"^(.+?):(\d+):(\d+): error: attempt to use a poisoned identifier", re.M)


def fail(message):
    sys.exit(f"check-macos: {message}")


class Unit:
    def __init__(self, config, target, source, language, words, cwd):
        self.config, self.target, self.source = config, target, source
        self.language, self.words, self.cwd = language, words, cwd


def codemodel(build):
    reply = build / ".cmake/api/v1/reply"
    index = sorted(reply.glob("index-*.json"))
    if not index:
        fail(f"CMake wrote no codemodel in {build}")
    model = json.loads((reply / json.loads(index[-1].read_text())["reply"]["codemodel-v2"]["jsonFile"]).read_text())
    config = model["configurations"][0]
    return {t["id"]: json.loads((reply / t["jsonFile"]).read_text()) for t in config["targets"]}, model["paths"]


def closure(targets, exe):
    roots = [i for i, t in targets.items() if t["name"] == exe and t["type"] == "EXECUTABLE"]
    if len(roots) != 1:
        fail(f"CMake defines no executable {exe} for macOS")
    seen, todo = [], roots
    while todo:
        i = todo.pop(0)
        if i in seen or targets[i]["type"] not in LINKED:
            continue
        seen.append(i)
        todo += [d["id"] for d in targets[i].get("dependencies", [])]
    return [targets[i] for i in seen]


def commands(build):
    """Compile commands by (source, object folder of the target)."""
    found = {}
    for c in json.loads((build / "compile_commands.json").read_text()):
        words = shlex.split(c["command"])
        out = Path(c["directory"], words[words.index("-o") + 1])
        found[(os.path.normpath(c["file"]), str(out.parent))] = (words, c["directory"])
    return found


def units(config, build, exe):
    """The executable's compiled sources, and the listed ones that nothing compiles."""
    targets, paths = codemodel(build)
    source_root, build_root = Path(paths["source"]), Path(paths["build"])
    cc = commands(build)
    compiled, uncompiled = [], []
    for t in closure(targets, exe):
        objdir = build_root / t["paths"]["build"] / "CMakeFiles" / (t["name"] + ".dir")
        groups = t.get("compileGroups", [])
        headers = {i for g in t.get("sourceGroups", []) if g["name"] == "Header Files" for i in g["sourceIndexes"]}
        for i, s in enumerate(t.get("sources", [])):
            path = os.path.normpath(source_root / s["path"])
            if "compileGroupIndex" not in s:
                if i not in headers:
                    uncompiled.append(f"{s['path']} ({t['name']}; CMake compiles it in no language)")
                continue
            language = groups[s["compileGroupIndex"]]["language"]
            if language not in COMPILERS:
                uncompiled.append(f"{s['path']} ({t['name']}; compiled as {language}, which the check cannot)")
                continue
            objects = [key for key in cc if key[0] == path and Path(key[1]).is_relative_to(objdir)]
            if len(objects) != 1:
                uncompiled.append(f"{s['path']} ({t['name']}; CMake gives no compile command for it)")
                continue
            words, cwd = cc[objects[0]]
            compiled.append(Unit(config, t["name"], s["path"], language, words, cwd))
    return compiled, uncompiled, [str(source_root), str(build_root)]


def platform(words):
    archs = [words[i + 1] for i, w in enumerate(words[:-1]) if w == "-arch"]
    targets = [w.split("=", 1)[1] for w in words if w.startswith("-mmacosx-version-min=")]
    return archs, targets


def translate(unit, own, args, obj):
    """CMake's command with only what points at this machine changed."""
    archs, targets = platform(unit.words)
    words = [args.zig, COMPILERS[unit.language], "-target", f"{archs[0]}-macos.{targets[0]}"]
    words += [w for d in args.sdk for w in ("-idirafter", d)]
    # The toolchain turns libc++'s availability markup off, as for a libc++ of one's own; a Mac
    # build uses the system's, which has it.
    words += ["-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"]
    rest, i, replaced = unit.words[1:], 0, False
    while i < len(rest):
        w = rest[i]
        if w in ("-o", "-c", "-isysroot", "-MT", "-MF"):
            i += 2
            continue
        if w == "-MD" or w.startswith("--sysroot="):
            i += 1
            continue
        flag = next((f for f in INCLUDE_FLAGS if w.startswith(f)), None)
        if flag:
            path = w[len(flag):] or rest[i + 1]
            i += 1 if w != flag else 2
            full = os.path.normpath(Path(unit.cwd, path))
            if any(Path(full).is_relative_to(r) for r in own):
                words += [flag, full] if w == flag else [flag + full]
            elif not replaced:
                words += ["-isystem", args.include]
                replaced = True
            continue
        words.append(w)
        i += 1
    return words + ["-o", obj, "-c", os.path.normpath(Path(unit.cwd, unit.words[unit.words.index("-c") + 1]))]


def compile_all(work, jobs):
    def run(job):
        words, cwd, log = job
        with open(log, "wb") as out:
            return subprocess.run(words, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(run, work))


def poisoned_uses(logs, header, root):
    """'file:line: NAME came with libcurl V' for each poisoned name that a log shows used."""
    versions = dict(re.findall(r"^#pragma GCC poison (\S+) /\* libcurl (\S+) \*/", Path(header).read_text(), re.M))
    uses = []
    for log in logs:
        for file, line, col in POISONED.findall(log):
            try:
                text = Path(file).read_text(errors="replace").splitlines()[int(line) - 1]
            except (OSError, IndexError):
                continue
            m = re.match(r"[A-Za-z_]\w*", text[int(col) - 1:])
            if m and m.group(0) in versions:
                where = os.path.relpath(file, root) if Path(file).is_relative_to(root) else file
                uses.append(f"{where}:{line}: {m.group(0)} came with libcurl {versions[m.group(0)]}")
    return sorted(set(uses))


def check_platform(units_, arch, target):
    for u in units_:
        archs, targets = platform(u.words)
        if archs != [arch] or targets != [target]:
            fail(f"CMake builds {u.source} for macOS {'/'.join(targets) or 'of the host'} on "
                 f"{'/'.join(archs) or 'the host architecture'}, not {target} on {arch}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--seeded")
    p.add_argument("--zig")
    p.add_argument("--include")
    p.add_argument("--sdk", action="append", default=[])
    p.add_argument("--work")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--exe", default="halcyonix")
    p.add_argument("--arch", default="x86_64")
    p.add_argument("--target", default="10.15")
    p.add_argument("--curl-floor")
    p.add_argument("builds", nargs="+")
    args = p.parse_args()

    if args.seeded:
        found, _, _ = units("", Path(args.builds[0]), args.exe)
        _, targets = platform(found[0].words)
        if any(platform(u.words)[1] != [args.seeded] for u in found):
            fail(f"with MACOSX_DEPLOYMENT_TARGET={args.seeded} in the environment CMake builds for macOS "
                 f"{'/'.join(targets) or 'of the host'}: the environment must choose the target when -D does not")
        return

    work = Path(args.work)
    jobs, listed, root = [], {}, None
    for build_arg in args.builds:
        config, build = build_arg.split("=", 1)
        found, uncompiled, own = units(config, Path(build), args.exe)
        if uncompiled:
            fail(f"sources listed for {args.exe} on macOS ({config}) but not compiled: " + ", ".join(uncompiled))
        check_platform(found, args.arch, args.target)
        root = own[0]
        listed[config] = []
        for u in found:
            obj = work / "obj" / config / u.target / (u.source.replace("../", "__/") + ".o")
            obj.parent.mkdir(parents=True, exist_ok=True)
            jobs.append((translate(u, own, args, str(obj)), u.cwd, str(obj) + ".log"))
            listed[config].append((u, obj))
    codes = iter(compile_all(jobs, args.jobs))

    logs, failed = [], {}
    for config, entries in listed.items():
        (work / f"objects-{config}").write_text("".join(f"{obj}\n" for _, obj in entries))
        failed[config] = []
        for u, obj in entries:
            if next(codes) != 0:
                failed[config].append(u.source)
                text = Path(str(obj) + ".log").read_text(errors="replace")
                if text not in logs:
                    logs.append(text)
    if logs:
        sys.stderr.write("".join(logs))
        for use in poisoned_uses(logs, Path(args.include) / "curl/curl.h", root):
            print(f"check-macos: {use}; the build supports libcurl {args.curl_floor} and later", file=sys.stderr)
        for config, sources in failed.items():
            if sources:
                print(f"check-macos: {len(sources)} of {len(listed[config])} sources failed to compile for macOS "
                      f"({config}): {' '.join(sources)}", file=sys.stderr)
        sys.exit(1)

if __name__ == "__main__":
    main()
