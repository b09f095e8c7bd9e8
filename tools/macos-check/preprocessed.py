"""Judges what a unit's preprocessing shows (the compiler's -E -dD output): whatever the tree's code
or options do, the availability markings of the SDK and of the C++ library stay as they are, and no
file of the tree is compiled as a system header or with the availability diagnostics lowered.

Line markers tell which file each line comes from and whether the compiler takes it as a system
header (flag 3), however that came about (#pragma GCC or clang system_header, _Pragma, a line
marker written in the code). Every diagnostic pragma is printed, _Pragma and those that macros make
included, at the line that gave it; every #define and #undef too. push_macro and pop_macro are not:
the macros of the marking headers are also compared, at the end of the unit, with what the same
command gives a source that includes nothing but those headers.
"""
import os
import re
from pathlib import Path

from options import reserved

# The headers that define the markings: the SDK's and the C++ library's.
MARKING_HEADERS = {"Availability.h", "AvailabilityInternal.h", "AvailabilityMacros.h", "AvailabilityVersions.h",
                   "availability.h", "__availability"}
# What a source includes to get them, by language.
MARKING_SOURCE = {
    "C": "#include <Availability.h>\n#include <AvailabilityMacros.h>\n"
         "#if __has_include(<os/availability.h>)\n#include <os/availability.h>\n#endif\n",
}
MARKING_SOURCE["CXX"] = MARKING_SOURCE["C"] + "#include <__config>\n#include <__availability>\n"
# The warning groups that hold the availability diagnostics.
# The warning groups that hold the availability diagnostics (clang's diagnostic tree): -Wavailability
# holds the one of a redeclaration that changes a marking.
AVAILABILITY_GROUPS = {"availability", "unguarded-availability", "unguarded-availability-new", "partial-availability",
                       "everything"}

DIRECTIVE = re.compile(r"^#[^\n]*", re.M)
MARKER = re.compile(r'# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)')
DEFINE = re.compile(r"#(define|undef) ([A-Za-z_]\w*)(.*)")
# A line marker written in the code (# 12 "x.h" 1 3), which can name a header of the machine's as entered;
# sought in the code with its comments and literals blanked (code()).
WRITTEN_MARKER = re.compile(r"^[ \t]*(?:#|%:)[ \t]*\d", re.M)
# What code() blanks: a comment, a raw string, a string or character literal (its prefix before it).
LITERAL = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|(?:u8|[uUL])?R"(?P<delim>[^ ()\\\t\n]{0,16})\(.*?(?:\)(?P=delim)"|\Z)'
                     r'|"(?:[^"\\\n]|\\.)*"?|\'(?:[^\'\\\n]|\\.)*\'?', re.S)
# A preprocessing number, whose ' is a digit separator, not a character literal.
NUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|'[\w]|[\w.])*")
# What code() reads: a number, a comment or literal, an identifier (which may end in a literal's prefix).
CODE_TOKEN = re.compile(f"{NUMBER.pattern}|(?P<literal>{LITERAL.pattern})|[A-Za-z_]\\w*", re.S)
# An identifier, and what a macro body holds that looks like one but is not (a pp-number, a string).
IDENTIFIER = re.compile(r"\.?\d(?:[eEpP][+-]|[\w.])*|\"(?:[^\"\\]|\\.)*\"|'(?:[^'\\]|\\.)*'|([A-Za-z_]\w*)")
DIAGNOSTIC = re.compile(r'#pragma\s+(?:clang|GCC)\s+diagnostic\s+(\w+)\s*(?:"-W([^"]*)")?')


class Reader:
    """One pass over a unit's -E -dD output."""

    def __init__(self, cwd, own, foreign=(), marking_names=None):
        self.cwd, self.own = cwd, [os.path.join(r, "") for r in own]
        # The names the markings' macros use (marking_names()), which the build must not define.
        self.marking_names = marking_names or {}
        # The check's own folders, which may lie in the tree's.
        self.foreign = tuple(os.path.join(r, "") for r in foreign)
        self.paths, self.mine_cache = {}, {}
        self.macros, self.origin, self.read_files = {}, {}, set()
        self.findings = []

    def path(self, name):
        if name not in self.paths:
            raw = name.replace('\\"', '"').replace("\\\\", "\\")
            self.paths[name] = raw if raw.startswith("<") else os.path.normpath(os.path.join(self.cwd, raw))
        return self.paths[name]

    def mine(self, path):
        if path not in self.mine_cache:
            self.mine_cache[path] = path.startswith(tuple(self.own)) and not path.startswith(self.foreign)
        return self.mine_cache[path]

    def where(self, path, line):
        for r in self.own:
            if path.startswith(r):
                return f"{path[len(r):]}:{line}"
        return f"{path}:{line}"

    def read(self, text):
        file, line, after = "", 1, 0
        system = set()
        lowered, stack = None, []
        for m in DIRECTIVE.finditer(text):
            d = m.group(0)
            def at():
                return line + text.count("\n", after, m.start())
            if d.startswith("# ") and (mk := MARKER.fullmatch(d)):
                new, flags = self.path(mk.group(2)), mk.group(3).split()
                if "1" not in flags and "2" not in flags and new != file and self.mine(file) and "3" in flags:
                    self.findings.append(f"{self.where(file, at())}: a line marker makes what follows a system header, "
                                         "where the availability errors do not apply")
                file, line, after = new, int(mk.group(1)), m.end() + 1
                self.read_files.add(file)
                if self.mine(file):
                    if "3" in flags and file not in system:
                        system.add(file)
                        self.findings.append(f"{self.where(file, line)}: the tree's file is compiled as a system header "
                                             "(#pragma GCC system_header or the like), where the availability errors "
                                             "do not apply")
                    if lowered and file not in system:
                        system.add(file)
                        self.findings.append(f"{self.where(file, line)}: compiled with the availability errors lowered "
                                             f"by {lowered}")
                continue
            if d.startswith(("#define ", "#undef ")):
                kind, name, body = DEFINE.match(d).groups()
                if kind == "define":
                    self.macros[name], self.origin[name] = body, file
                else:
                    self.macros.pop(name, None)
                    self.origin.pop(name, None)
                if name in self.marking_names and (self.mine(file) or file == "<command line>"):
                    where = self.where(file, at()) if self.mine(file) else f"-{kind[0].upper()}{name} (the compile command)"
                    self.findings.append(f"{where}: #{kind} {name}, a name that the availability markings use "
                                         f"({self.marking_names[name]}): a macro of that name changes what they say; "
                                         "name the macro otherwise")
                elif reserved(name) and self.mine(file):
                    self.findings.append(f"{self.where(file, at())}: #{kind} {name}, a reserved name the check does not "
                                         "know: the compiler's, the SDK's and the C++ library's own switches are such "
                                         "names (options.RESERVED_ALLOWED lists those a build may set)")
                continue
            if d.startswith("#pragma") and (dm := DIAGNOSTIC.match(d)):
                action, group = dm.groups()
                if action == "push":
                    stack.append(lowered)
                elif action == "pop":
                    lowered = stack.pop() if stack else None
                elif group in AVAILABILITY_GROUPS:
                    if action in ("ignored", "warning"):
                        if self.mine(file):
                            self.findings.append(f"{self.where(file, at())}: {d.strip()} lowers the availability "
                                                 "errors, which a call newer than the target must meet")
                        else:
                            lowered = f"{d.strip()} ({file}:{at()})"
                    elif action in ("error", "fatal"):
                        lowered = None
        for f in sorted(self.read_files):
            if self.mine(f) and (line := written_marker(f)):
                self.findings.append(f"{self.where(f, line)}: a line marker written in the code, which can make what "
                                     "follows a header of the machine's; the check cannot judge it yet")
        return self


def written_marker(path, seen={}):
    """The line of the first line marker written in the file at PATH, or 0; kept for the run by the
    file's time and size."""
    try:
        st = os.stat(path)
    except OSError:
        return 0
    key = (path, st.st_mtime_ns, st.st_size)
    if key not in seen:
        text = Path(path).read_text(errors="replace")
        m = WRITTEN_MARKER.search(code(text))
        seen[key] = text.count("\n", 0, m.start()) + 1 if m else 0
    return seen[key]


def code(text):
    """TEXT with its line splices, comments and string and character literals blanked, each
    character a space but for the lines' ends: what is left at a line's start is what the
    preprocessor reads there."""
    text = text.replace("\\\n", "  ")
    return CODE_TOKEN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)) if m.group("literal") else m.group(0), text)


def marking_macros(reader):
    """The macros that the marking headers define, by name: (definition, header), as the reference
    source's preprocessing leaves them."""
    return {n: (b, Path(reader.origin[n]).name) for n, b in reader.macros.items()
            if Path(reader.origin[n]).name in MARKING_HEADERS}


def marking_names(reference):
    """Each identifier that the bodies of the marking macros of REFERENCE (marking_macros()) use,
    their parameters and what lies in a string or a number left out, with a macro that uses it."""
    names = {}
    # The shortest such macro is the one named.
    for macro, (body, _) in sorted(reference.items(), key=lambda item: (len(item[0]), item[0])):
        params = re.match(r"\(([^)]*)\)", body)
        local = set(re.findall(r"\w+", params.group(1))) if params else set()
        for name in IDENTIFIER.findall(body[params.end():] if params else body):
            if name and name not in local:
                names.setdefault(name, macro)
    return names


def judge(text, cwd, own, reference, foreign=(), files=None):
    """What is wrong with a unit's preprocessing, a list of findings. REFERENCE is marking_macros()
    of the same command's marking source; what lies in a FOREIGN folder is not the tree's. The files
    the unit read are added to FILES."""
    r = Reader(cwd, own, foreign, marking_names(reference)).read(text)
    if files is not None:
        files |= r.read_files
    headers = {Path(f).name for f in r.read_files if Path(f).name in MARKING_HEADERS and not r.mine(f)}
    # Each marking header the unit reads must leave its macros as it defines them.
    for name, (body, header) in reference.items():
        got = r.macros.get(name)
        if header in headers and got != body:
            shown = "undefined" if got is None else f"#define {name}{got.rstrip()}"
            r.findings.append(f"the availability markings are off: {name} is {shown} at the end, not as {header} "
                              "defines it")
            break
    return r.findings
