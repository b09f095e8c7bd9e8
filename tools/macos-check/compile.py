#!/usr/bin/env python3
"""Compiles, with the cross compiler, every source that CMake compiles for the executable on macOS,
and writes the command that links them as CMake links them.

compile.py [options] CONFIG=BUILDDIR...  compiles; writes WORK/objects-CONFIG (the objects),
                                         WORK/link-CONFIG.args (the link's arguments, one a line)
                                         and WORK/link-CONFIG.stubs (the stub libraries it names)
compile.py --seeded VERSION BUILDDIR     fails unless every command targets macOS VERSION

Each BUILDDIR is a CMake build folder configured for macOS with the codemodel query of CMake's file
API. The executable's sources are those of its target and of every library it depends on, wherever
they lie; each is compiled with the command that Ninja runs for it (BUILD/commands.json), in the same
order, but for the compiler, the host's include folders (replaced by one of third-party headers
only) and the object file, and with the target, the SDK, the C++ library's availability markup,
Apple's __apple_build_version__ and unguarded availability as an error added; the same command also
preprocesses it, and preprocessed.py judges what that shows. A source that CMake lists but compiles
in no language the check knows fails by name; so does a form the check cannot build yet, and an option outside the
table of options.py. Every file it writes lies
under WORK. The link is the executable's link as Ninja runs it: its flags, its objects, the
object libraries' objects, archives of the static libraries, and each host library replaced by the
stub library that stands in for it or by the SDK's; any other library fails by name, in whatever
spelling the link names it.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from pathlib import Path

import options
import preprocessed

LINKED = {"EXECUTABLE", "STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
COMPILERS = {"CXX": "c++", "C": "cc"}
# Extensions of files that some language compiles; anything else listed (a header, a rule) is not a source.
CXX_SOURCES = re.compile(r"\.(C|c\+\+|cc|cp|cpp|CPP|cxx|CC|cppm|ixx)$")
SOURCES = re.compile(r"\.(c|C|c\+\+|cc|cp|cpp|CPP|cxx|cppm|ixx|m|M|mm|s|S|sx|asm|cu|f|F|f90|F90|f95|swift)$")
# A later name used: poisoned, or a macro the floor's header does not define.
LATER_USE = re.compile(r"^(.+?):(\d+):(\d+): error: (?:attempt to use a poisoned identifier|use of undeclared identifier)", re.M)


def fail(message):
    sys.exit(f"check-macos: {message}")


class Unit:
    def __init__(self, config, target, source, language, words, cwd, index=0, refused=()):
        self.config, self.target, self.source = config, target, source
        self.language, self.words, self.cwd, self.index = language, words, cwd, index
        # What the check refuses of the command around the compiler's words (a launcher, say).
        self.refused = list(refused)

    def cmake_object(self):
        return os.path.normpath(Path(self.cwd, self.words[self.words.index("-o") + 1]))

    def object(self, work):
        """Under WORK, one per configuration, target and listed source, wherever the source lies."""
        return Path(work, "obj", self.config, self.target, f"{self.index}-{Path(self.source).name}.o")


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
    """The commands Ninja runs (BUILD/commands.json, `ninja -t compdb -x`), each as (its words from
    the compiler on, its folder, what the check refuses of it): the compiles by (source, object
    folder of the target), the others by output."""
    cache = (build / "CMakeCache.txt").read_text()
    compilers = set(re.findall(r"^CMAKE_(?:CXX|C)_COMPILER:\w+=(.+)$", cache, re.M))
    found, others = {}, {}
    for c in json.loads((build / "commands.json").read_text()):
        words, refused = options.command(c["command"], compilers)
        # Ninja names the folder by its real path, CMake by the one it was given.
        cwd = str(build) if Path(c["directory"]).resolve() == build.resolve() else c["directory"]
        out = os.path.normpath(Path(cwd, c["output"]))
        if "-c" in words and "-o" in words:
            found[(os.path.normpath(Path(cwd, c["file"])), str(Path(out).parent))] = (words, cwd, refused)
        elif c["command"]:
            others[out] = (words, cwd, refused)
    return found, others


class Build:
    """What CMake builds for the executable in one configuration."""
    def __init__(self, config, build, exe):
        targets, paths = codemodel(build)
        self.config, self.source_root, self.build_root = config, Path(paths["source"]), Path(paths["build"])
        self.own = [str(self.source_root), str(self.build_root)]
        self.targets = closure(targets, exe)
        self.exe = self.targets[0]
        self.units, self.uncompiled = [], []
        # Per target, what goes into its archive or link: a unit, or the path of another target's object.
        self.members = {}
        cc, others = commands(build)
        artifact = self.exe.get("artifacts", [{}])[0].get("path", self.exe["name"])
        self.output = os.path.normpath(self.build_root / artifact)
        self.link = others.get(self.output, ([], str(self.build_root), [f"no command of CMake's makes {artifact}"]))
        for t in self.targets:
            self._target(t, cc)

    def _target(self, t, cc):
        name = t["name"]
        objdir = self.build_root / t["paths"]["build"] / "CMakeFiles" / (name + ".dir")
        groups = t.get("compileGroups", [])
        members = self.members.setdefault(name, [])
        if any(g.get("precompileHeaders") for g in groups):
            headers = sorted({h["header"] for g in groups for h in g.get("precompileHeaders", [])})
            self.uncompiled.append(f"{name}'s precompiled headers ({', '.join(headers)}): the check cannot "
                                   "build precompiled headers yet")
            return
        for i, s in enumerate(t.get("sources", [])):
            path = os.path.normpath(self.source_root / s["path"])
            if "compileGroupIndex" not in s:
                if path.endswith((".o", ".obj")):
                    members.append(path)
                # A C++ source that a C++ target does not compile is a header to CMake (HEADER_FILE_ONLY)
                # or included by the target's unity source; a Mac's CMake leaves it alike.
                elif CXX_SOURCES.search(path) and any(g["language"] == "CXX" for g in groups):
                    continue
                elif SOURCES.search(path):
                    self.uncompiled.append(f"{s['path']} ({name}; CMake compiles it in no language)")
                continue
            language = groups[s["compileGroupIndex"]]["language"]
            if language not in COMPILERS:
                self.uncompiled.append(f"{s['path']} ({name}; compiled as {language}, which the check cannot)")
                continue
            if s.get("isGenerated") and not os.path.exists(path):
                self.uncompiled.append(f"{s['path']} ({name}; made while building, which the check cannot do yet)")
                continue
            objects = [key for key in cc if key[0] == path and Path(key[1]).is_relative_to(objdir)]
            if len(objects) != 1:
                self.uncompiled.append(f"{s['path']} ({name}; CMake gives no compile command for it)")
                continue
            words, cwd, refused = cc[objects[0]]
            unit = Unit(self.config, name, s["path"], language, words, cwd, i, refused)
            self.units.append(unit)
            members.append(unit)

    def resolve(self, work):
        """Our object for each member, in CMake's order; an object that no unit here makes is refused."""
        ours = {u.cmake_object(): u.object(work) for u in self.units}
        resolved = {}
        for name, members in self.members.items():
            resolved[name] = []
            for m in members:
                if isinstance(m, Unit):
                    resolved[name].append(m.object(work))
                elif m in ours:
                    resolved[name].append(ours[m])
                else:
                    where = os.path.relpath(m, self.source_root) if Path(m).is_relative_to(self.source_root) else m
                    self.uncompiled.append(f"{where} ({name}; an object file the check does not compile)")
        return resolved


def units(config, build, exe):
    """The executable's compiled sources, the listed ones that nothing compiles, and the tree's roots."""
    b = Build(config, build, exe)
    return b.units, b.uncompiled, b.own


def platform(words):
    archs = [words[i + 1] for i, w in enumerate(words[:-1]) if w == "-arch"]
    # The last minimum holds, in either spelling.
    targets = [w.split("=", 1)[1] for w in words if w.startswith(("-mmacosx-version-min=", "-mmacos-version-min="))][-1:]
    return archs, targets


def link_command(fragments, link_dir, own, archives, objects, out, platform_target, arch="x86_64", target="10.15"):
    """The zig c++ arguments of the executable's link, the stub libraries it names, and what it
    names that the check refuses. Only the platform, the host's library folders and libraries
    (for stubs or the SDK's) and the project's archives (for ours) change."""
    link = options.Link(link_dir, own, archives, arch, target).read(fragments)
    # The toolchain builds its own C++ library and runtime in the optimization that the link's last -O
    # names, which a Mac's linker does not use: with -O0 every configuration links against the one
    # build of them that CMake's configure has already made.
    words = ["-target", platform_target] + link.flags + ["-O0"] + [str(o) for o in objects] + ["-o", out] + link.libraries
    return words, link.stubs, link.refused


def translate(unit, own, args, obj):
    """CMake's command with only what points at this machine changed, and what the check refuses of it."""
    archs, targets = platform(unit.words)
    # A command for another platform is refused after it is read, by name where it can be.
    words = [args.zig, COMPILERS[unit.language], "-target", f"{(archs or [args.arch])[0]}-macos.{(targets or [args.target])[0]}"]
    words += [w for d in args.sdk for w in ("-idirafter", d)]
    # The toolchain turns libc++'s availability markup off, as for a libc++ of one's own; a Mac
    # build uses the system's, which has it. Apple's compiler says it is Apple's, of the SDK's time.
    words += ["-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS", f"-D__apple_build_version__={APPLE_BUILD_VERSION}"]
    source = unit.words[unit.words.index("-c") + 1]
    read = options.Compile(unit.cwd, own, args.include, args.arch, args.target, source).read(unit.words[1:])
    # Last, so that no option of the build turns it off: a call newer than the target must be
    # guarded whatever warnings a target asks for, or it crashes on the older macOS.
    words += read.words + ["-Werror=unguarded-availability", "-Werror=unguarded-availability-new"]
    return words + ["-o", obj, "-c", os.path.normpath(Path(unit.cwd, source))], read.refused


def preprocess_words(words, out, source=None):
    """The compile command WORDS preprocessing (with its definitions shown) into OUT; with SOURCE,
    that source in place of the unit's, without the unit's forced includes."""
    base = words[:-4]
    if source is not None:
        skip = {i + k for i, w in enumerate(base) if w in ("-include", "-imacros") for k in (0, 1)}
        base = [w for i, w in enumerate(base) if i not in skip]
    return base + ["-E", "-dD", "-o", out, source or words[-1]]


def preprocess_key(words, same_o):
    """What tells two preprocessing commands apart: debug information does not, nor the optimisation
    levels that the toolchain preprocesses alike, the output left out."""
    key = [w for w in words[:-2] if not re.fullmatch(options.DEBUG, w)]
    return tuple(same_o.get(w, w) for w in key) + (words[-1],)


def preprocess_alike(zig):
    """The optimisation words the toolchain preprocesses alike, as {word: the one that stands for it}."""
    seen = {}
    for level in ("-O1", "-O2", "-O3"):
        r = subprocess.run([zig, "c++", "-target", "x86_64-macos.10.15", level, "-E", "-dM", "-x", "c++", os.devnull],
                           capture_output=True, text=True)
        if r.returncode != 0:
            return {}
        seen.setdefault(r.stdout, []).append(level)
    return {w: group[0] for group in seen.values() for w in group}


def reference(path, cwd, own, language, files):
    """The markings of the marking source's preprocessing at PATH, the files it read added to FILES; the
    check fails if it has none."""
    reader = preprocessed.Reader(cwd, own).read(Path(path).read_text(errors="replace"))
    files |= reader.read_files
    markings = preprocessed.marking_macros(reader)
    for name in ["__API_AVAILABLE"] + (["_LIBCPP_AVAILABILITY_SYNC"] if language == "CXX" else []):
        if "availab" not in markings.get(name, ("", ""))[0].lower():
            fail(f"the SDK's or the C++ library's headers at hand define no availability marking {name}: the check "
                 "cannot tell markings switched off from on")
    return markings


class Verdicts:
    """What preprocessed.judge() found of each unit, kept in the folder CACHE by the preprocessing
    commands and the files they read (their time and size), as the compiler's cache keeps objects:
    a later run whose commands read the same files takes the findings without preprocessing again."""

    def __init__(self, cache, foreign, marking):
        self.cache, self.foreign, self.stats, self.references, self.judged = cache, foreign, {}, {}, {}
        # The folder of the marking sources, which are the same in every run.
        self.marking = os.path.join(marking, "")
        # What judges: a verdict of other rules is not kept.
        self.rules = hashlib.sha256(b"".join(Path(m.__file__).read_bytes() for m in (preprocessed, options))).hexdigest()
        cache.mkdir(exist_ok=True)

    def key(self, words, cwd, own):
        # The run's own folder is named anew each run.
        run = str(self.cache.parent / "macos-check.")
        given = [re.sub(re.escape(run) + r"\w+", "<run>", w) for w in [self.rules, *words, "-", cwd, *own, "-", *self.foreign]]
        return hashlib.sha256("\0".join(given).encode()).hexdigest()

    def stat(self, path):
        if path not in self.stats:
            try:
                st = os.stat(path)
                self.stats[path] = [st.st_mtime_ns, st.st_size]
            except OSError:
                self.stats[path] = None
        return self.stats[path]

    def kept(self, key):
        """The findings kept under KEY, if every file they came from is as it was."""
        try:
            entry = json.loads((self.cache / key).read_text())
            if all(self.stat(f) == s for f, s in entry["files"].items()):
                os.utime(self.cache / key)
                return entry["findings"]
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            pass
        return None

    def judge(self, key, pp, ref, cwd, own, language):
        """The findings of the output PP with the marking source's output REF, kept under KEY."""
        if key in self.judged:
            return self.judged[key]
        if ref not in self.references:
            ref_files = set()
            self.references[ref] = (reference(ref, cwd, own, language, ref_files), ref_files)
        markings, files = self.references[ref][0], set(self.references[ref][1])
        found = preprocessed.judge(Path(pp).read_text(errors="replace"), cwd, own, markings, self.foreign, files)
        entry = {"files": {f: self.stat(f) for f in sorted(files) if not f.startswith(("<", self.marking))},
                 "findings": found}
        new = self.cache / f"{key}.{os.getpid()}"
        new.write_text(json.dumps(entry))
        new.replace(self.cache / key)
        self.judged[key] = found
        return found

    def prune(self):
        """What no run has used for a week goes."""
        for old in self.cache.iterdir():
            try:
                if old.stat().st_mtime < time.time() - 7 * 86400:
                    old.unlink()
            except FileNotFoundError:
                pass


def poisoned_uses(logs, header, root):
    """'file:line: NAME came with libcurl V' for each later libcurl name that a log shows used."""
    versions = dict(re.findall(r"^#(?:pragma GCC poison|undef) (\S+) /\* libcurl (\S+) \*/", Path(header).read_text(), re.M))
    uses = []
    for log in logs:
        for file, line, col in LATER_USE.findall(log):
            try:
                text = Path(file).read_text(errors="replace").splitlines()[int(line) - 1]
            except (OSError, IndexError):
                continue
            m = re.match(r"[A-Za-z_]\w*", text[int(col) - 1:])
            if m and m.group(0) in versions:
                where = os.path.relpath(file, root) if Path(file).is_relative_to(root) else file
                uses.append(f"{where}:{line}: {m.group(0)} came with libcurl {versions[m.group(0)]}")
    return sorted(set(uses))


def check_platform(units_, arch, target, empty):
    for u in units_:
        archs, targets = platform(u.words)
        if archs != [arch] or targets != [target]:
            where = (" with MACOSX_DEPLOYMENT_TARGET and CMAKE_OSX_ARCHITECTURES set but empty in the environment "
                     "(an empty variable counts as unset)") if empty else ""
            fail(f"CMake builds {u.source} ({u.config}){where} for macOS {'/'.join(targets) or 'of the host'} on "
                 f"{'/'.join(archs) or 'the host architecture'}, not {target} on {arch}")


def run_all(jobs, count):
    """Runs each (words, cwd, log) at most COUNT at once; their exit codes in order."""
    # The compiler's include paths from the environment would add folders the build does not name.
    env = {k: v for k, v in os.environ.items()
           if k not in ("CPATH", "C_INCLUDE_PATH", "CPLUS_INCLUDE_PATH", "OBJC_INCLUDE_PATH")}

    def run(job):
        words, cwd, log = job
        with open(log, "wb") as out:
            return subprocess.run(words, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT).returncode

    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        return list(pool.map(run, jobs))


# The __apple_build_version__ of Apple's clang 12.0.0 (clang-1200.0.32), of the macOS 11 SDK's Xcode.
APPLE_BUILD_VERSION = 12000032

# Release's and RelWithDebInfo's optimisation words, which the pinned toolchain compiles alike: it
# always adds debug info and builds -O3 as -O2.
ALIKE = (["-O3"], ["-O2", "-g"])


def toolchain_alike(zig, work):
    """Whether the toolchain runs the same compiler command for both sides of ALIKE, asked of the
    toolchain itself on every run: one that tells them apart gets each configuration compiled."""
    probe = work / "alike"
    probe.mkdir()
    src = probe / "alike.cpp"
    src.write_text("int f() { return 0; }\n")
    # A cache of its own: a command found in the shared one is not run, and not shown.
    env = {**os.environ, "ZIG_VERBOSE_CC": "1", "ZIG_GLOBAL_CACHE_DIR": str(probe), "ZIG_LOCAL_CACHE_DIR": str(probe)}
    seen = []
    for i, flags in enumerate(ALIKE):
        out = probe / f"alike{i}.o"
        r = subprocess.run([zig, "c++", "-target", "x86_64-macos.10.15", *flags, "-c", str(src), "-o", str(out)],
                           env=env, capture_output=True, text=True)
        if r.returncode != 0 or " clang " not in r.stderr:
            return False
        # Its temporary files are named by a hash of the command as given.
        seen.append(re.sub(r"/[0-9a-f]{16}-", "/", r.stderr))
    return seen[0] == seen[1]


def compile_key(words, alike):
    """What tells two compile commands apart, the object written left out."""
    key = words[:-4] + words[-2:]
    if alike:
        a, b = ALIKE
        i = 0
        while i < len(key):
            if key[i:i + len(b)] == b:
                key[i:i + len(b)] = a
            i += 1
    return tuple(key)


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
    p.add_argument("--link-target", default="11.0")
    p.add_argument("--empty-env", action="append", default=[], help="a configuration configured with the variables empty")
    p.add_argument("--curl-floor")
    p.add_argument("builds", nargs="+")
    args = p.parse_args()

    if args.seeded:
        found, _, _ = units("", Path(args.builds[0]), args.exe)
        for u in found:
            _, targets = platform(u.words)
            if targets != [args.seeded]:
                fail(f"with MACOSX_DEPLOYMENT_TARGET={args.seeded} in the environment CMake builds {u.source} for macOS "
                     f"{'/'.join(targets) or 'of the host'}: the environment must choose the target when -D does not")
        return

    work = Path(args.work)
    alike = toolchain_alike(args.zig, work)
    same_o = preprocess_alike(args.zig)
    # The check's folders, which lie in the tree's .cache.
    verdicts = Verdicts(work.parent / "macos-preprocessed",
                        [args.include, *args.sdk, str(Path(args.zig).parent), os.path.realpath(Path(args.zig).parent)],
                        str(work / "pp"))
    (work / "pp").mkdir()
    jobs, made, listed, archiving, links, root = [], {}, {}, [], {}, None

    def add(key, words, cwd, log):
        """The job of KEY, a new one running WORDS unless a job has that key."""
        if key not in made:
            made[key] = (len(jobs), log[:-len(".log")])
            jobs.append((words, cwd, log))
        return made[key]
    for build_arg in args.builds:
        config, build = build_arg.split("=", 1)
        b = Build(config, Path(build), args.exe)
        members = b.resolve(work)
        if b.uncompiled:
            fail(f"what CMake builds for {args.exe} on macOS ({config}) but the check does not compile: "
                 + ", ".join(b.uncompiled))
        root = b.own[0]
        archives = {}
        for t in b.targets:
            if t["type"] == "STATIC_LIBRARY":
                artifact = os.path.normpath(b.build_root / t["artifacts"][0]["path"])
                archives[artifact] = str(work / "obj" / config / t["name"] / Path(artifact).name)
                archiving.append(([args.zig, "ar", "--format=darwin", "rcs", archives[artifact]]
                                  + [str(o) for o in members[t["name"]]], str(work), archives[artifact] + ".log"))
        # The link as CMake runs it, every word after the compiler read; CMake's objects give way to ours.
        link_words, link_dir, link_refused = b.link
        cmake_objects = [m.cmake_object() if isinstance(m, Unit) else m for m in b.members[b.exe["name"]]]
        fragments, unnamed = options.link_fragments(link_words[1:], link_dir, cmake_objects, b.output)
        words, stubs, refused = link_command(fragments, link_dir, b.own, archives, members[b.exe["name"]],
                                             str(work / f"{args.exe}-{config}"), f"{args.arch}-macos.{args.link_target}",
                                             args.arch, args.target)
        refused = link_refused + [f"{os.path.relpath(o, b.build_root)}, which CMake's link leaves out" for o in unnamed] + refused
        if refused:
            fail(f"CMake links {args.exe} on macOS ({config}) with what the check cannot link:\n  " + "\n  ".join(refused))
        links[config] = (words, stubs)
        translated, refused = [], {}
        for u in b.units:
            words, unit_refused = translate(u, b.own, args, str(u.object(work)))
            translated.append(words)
            for r in u.refused + unit_refused:
                refused.setdefault(r, []).append(u.source)
        if refused:
            fail(f"CMake compiles for {args.exe} on macOS ({config}) with what the check cannot compile:\n  "
                 + "\n  ".join(f"{r} ({', '.join(s[:3])}{f' and {len(s) - 3} more' if len(s) > 3 else ''})"
                                for r, s in refused.items()))
        check_platform(b.units, args.arch, args.target, config in args.empty_env)
        listed[config] = []
        for u, words in zip(b.units, translated):
            obj = u.object(work)
            obj.parent.mkdir(parents=True, exist_ok=True)
            # A command that another configuration shares, as the toolchain runs it, is compiled
            # once; its object stands for both.
            job, first = add(compile_key(words, alike), words, u.cwd, str(obj) + ".log")
            if first != str(obj):
                obj.symlink_to(first)
            # What the unit's preprocessing shows is judged, and the markings it leaves are compared
            # with those of a source that includes only the marking headers, by the same command.
            pp_words = preprocess_words(words, str(work / "pp" / f"{len(jobs)}.i"))
            pp_key = preprocess_key(pp_words, same_o)
            marking = work / "pp" / f"marking.{'cpp' if u.language == 'CXX' else 'c'}"
            if not marking.exists():
                marking.write_text(preprocessed.MARKING_SOURCE[u.language])
            out = str(work / "pp" / f"{len(jobs)}m.i")
            ref_words = preprocess_words(words, out, str(marking))
            ref_key = preprocess_key(ref_words, same_o)
            key = verdicts.key([*pp_key, "-", *ref_key], u.cwd, b.own)
            found = verdicts.kept(key)
            pp = ref = None
            if found is None:
                pp, _ = add(pp_key, pp_words, u.cwd, pp_words[-2] + ".log")
                ref, _ = add(ref_key, ref_words, u.cwd, out + ".log")
            listed[config].append((u, obj, job, pp, ref, b.own, key, found))
    codes = run_all(jobs, args.jobs)

    logs, failed, findings = [], {}, {}
    for config, entries in listed.items():
        (work / f"objects-{config}").write_text("".join(f"{obj}\n" for _, obj, *_ in entries))
        failed[config] = []
        for u, obj, job, pp, ref, own, key, found in entries:
            bad = [j for j in (job, pp, ref) if j is not None and codes[j] != 0]
            if bad:
                failed[config].append(u.source)
                # The compiler's own log first: preprocessing fails alike.
                text = Path(jobs[bad[0]][2]).read_text(errors="replace")
                if text not in logs:
                    logs.append(text)
                continue
            if found is None:
                found = verdicts.judge(key, jobs[pp][0][-2], jobs[ref][0][-2], u.cwd, own, u.language)
            for f in found:
                findings.setdefault(f, []).append(f"{u.source} ({config})")
    for f, where in findings.items():
        print(f"check-macos: {f} (in {', '.join(where[:3])}{f' and {len(where) - 3} more' if len(where) > 3 else ''})",
              file=sys.stderr)
    if logs:
        sys.stderr.write("".join(logs))
        for use in poisoned_uses(logs, Path(args.include) / "curl-floor.h", root):
            print(f"check-macos: {use}; the build supports libcurl {args.curl_floor} and later", file=sys.stderr)
        for config, sources in failed.items():
            if sources:
                print(f"check-macos: {len(sources)} of {len(listed[config])} sources failed to compile for macOS "
                      f"({config}): {' '.join(sources)}", file=sys.stderr)
        sys.exit(1)
    if findings:
        sys.exit(1)
    verdicts.prune()

    for (_, _, log), code in zip(archiving, run_all(archiving, args.jobs)):
        if code != 0:
            fail(f"cannot archive the objects of {log[:-len('.log')]}:\n" + Path(log).read_text(errors="replace"))
    for config, (words, stubs) in links.items():
        (work / f"link-{config}.args").write_text("".join(f"{w}\n" for w in words))
        (work / f"link-{config}.stubs").write_text("".join(f"lib{s}\n" for s in stubs))


if __name__ == "__main__":
    main()
