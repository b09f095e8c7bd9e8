"""The options the check knows, family by family: what each does on a Mac and how the check reads
it. An option outside these tables fails the check by name ("the check cannot judge <option> yet"):
a new spelling costs a row here, never a false pass.

Compiling: the check's own availability errors come after everything the build gives, so a warning
option of the driver (ordered: the later wins) cannot turn them off and stays where it is, for the
build's other warnings; what works whatever its place (-w, --no-warnings) goes, and so does what the
build hands past the driver, unless it is a warning option the driver has too, which is then given to
the driver in its place. A folder of the tree is an ordinary include folder whatever option named it,
since a system folder's headers are exempt from the availability errors.

Linking: a library or framework, in any spelling of the driver or of Apple's linker, meets the
library rule; a minimum macOS version or target, at compile or at link, is compared with the
deployment target.

Commands: every compile and the link are read as Ninja runs them (command()), launchers and the
steps run with them included.
"""
import os
import re
import shlex
from pathlib import Path

# The libraries a Mac's SDK has that the toolchain here has too: libSystem under its names, and libc++.
SDK_LIBRARIES = {"System", "c", "m", "pthread", "dl", "info", "poll", "proc", "rpcsvc", "dbm", "c++", "c++abi"}
# Libraries for which the check writes stub libraries from what Debian's builds export.
STUBS = ("curl", "utf8proc", "fmt")
# Frameworks every macOS 10.15 has that a build like this one may ask for. Nothing at hand exports
# their symbols, so the check's link leaves them out: a call into one stays unresolved and fails.
FRAMEWORKS = {"ApplicationServices", "AppKit", "Carbon", "CFNetwork", "Cocoa", "CoreFoundation", "CoreServices",
              "DiskArbitration", "Foundation", "IOKit", "Security", "ServiceManagement", "SystemConfiguration"}
# Libraries every macOS SDK has but the check has no stand-in for: the SDK at hand lacks them, and
# Debian's builds of them are not what a Mac's export.
SDK_ONLY = {"z", "iconv", "bz2", "xml2", "sqlite3", "resolv", "objc", "ncurses", "curses", "edit", "expat", "pcap"}
# Programs CMake may run the compiler or the linker through (CMAKE_<LANG>_COMPILER_LAUNCHER,
# CMAKE_<LANG>_LINKER_LAUNCHER) that hand it its command unchanged. Any other may change the command
# in ways the check cannot see, and is refused.
LAUNCHERS = {"ccache", "sccache"}
# Definitions that turn the C++ library's availability markings off.
AVAILABILITY_OFF = {"_LIBCPP_DISABLE_AVAILABILITY", "_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"}
# A name the implementation reserves (a leading underscore and a capital, or two underscores): the
# compiler's, the SDK's and the C++ library's own switches, their availability markings among them.
RESERVED = re.compile(r"_[A-Z_]")
# The reserved names a build may define or undefine, in its options or its code: feature switches of
# the C library and of the SDK, which change what the headers declare, not how they mark it.
RESERVED_ALLOWED = {
    "_GNU_SOURCE", "_DARWIN_C_SOURCE", "_POSIX_C_SOURCE", "_XOPEN_SOURCE", "_XOPEN_SOURCE_EXTENDED", "_DEFAULT_SOURCE",
    "_BSD_SOURCE", "_FILE_OFFSET_BITS", "_LARGEFILE_SOURCE", "_LARGEFILE64_SOURCE", "_REENTRANT", "_THREAD_SAFE",
    "_FORTIFY_SOURCE", "_DARWIN_UNLIMITED_SELECT", "_DARWIN_USE_64_BIT_INODE", "_DARWIN_NO_64_BIT_INODE",
    "__STDC_FORMAT_MACROS", "__STDC_LIMIT_MACROS", "__STDC_CONSTANT_MACROS", "__STDC_WANT_LIB_EXT1__",
}


def reserved(name):
    """Whether NAME is reserved and not one a build may define."""
    return bool(RESERVED.match(name)) and name not in RESERVED_ALLOWED


def cannot_judge(given):
    return f"the check cannot judge {given} yet"


def version(text):
    parts = [int(p) for p in text.split(".")]
    return tuple(parts + [0] * (3 - len(parts)))


def triple(text):
    """(architecture, macOS version or None) of a target triple, or None if it is not macOS's."""
    m = re.fullmatch(r"([\w]+)-(?:\w+-)?(macosx?|darwin)(\d+(?:\.\d+)*)?(?:-\w+)?", text)
    if not m:
        return None
    arch, os_, v = m.groups()
    if v and os_ == "darwin":
        n = int(v.split(".")[0])
        v = f"{n - 9}.0" if n >= 20 else f"10.{n - 4}"
    return arch, v


# What CMake's own tool may do beside the link (CMake's symbolic links of the executable's other
# names, for one): nothing the check judges.
CMAKE_TOOL = {"create_symlink", "create_hardlink", "copy", "copy_if_different", "make_directory", "touch", "echo"}


def harmless(step):
    """Whether a step run with a command changes nothing the check judges: none, a change of
    folder, or CMake's tool making a link, a copy or a folder."""
    return (step in ([], [":"]) or (len(step) == 2 and step[0] == "cd")
            or (len(step) > 2 and Path(step[0]).name == "cmake" and step[1] == "-E" and step[2] in CMAKE_TOOL))


def command(text, compilers):
    """The words of a command as the build file gives it to the shell, from the compiler on, and
    what the check refuses of it: a launcher that may change them, a step run with it (a link's
    before and after steps), shell syntax it does not follow."""
    lex = shlex.shlex(text, posix=True, punctuation_chars=True)
    lex.whitespace_split = True
    try:
        tokens = list(lex)
    except ValueError:
        return [], [cannot_judge(text)]
    steps, refused = [[]], []
    for t in tokens:
        if t == "&&":
            steps.append([])
        elif set(t) <= set("();<>|&") or "$" in t or "`" in t:
            refused.append(cannot_judge(f"{t}, which the shell reads, in {text}"))
        else:
            steps[-1].append(t)
    at = next(((n, i) for n, step in enumerate(steps) for i, w in enumerate(step) if w in compilers), None)
    if at is None:
        return [], refused + [f"{text}, which runs no compiler that CMake was given: the check cannot judge it yet"]
    for n, step in enumerate(steps):
        if n != at[0] and not harmless(step):
            refused.append(f"the step {shlex.join(step)}, which CMake runs with it and the check cannot judge yet")
    found, launcher = steps[at[0]][at[1]:], steps[at[0]][:at[1]]
    if launcher and not (len(launcher) == 1 and Path(launcher[0]).name in LAUNCHERS):
        refused.append(f"the launcher {shlex.join(launcher)}, which may change the command it runs: the check "
                       f"reads only what CMake gives the compiler (launch through {' or '.join(sorted(LAUNCHERS))}, "
                       "or not at all)")
    return found, refused


def link_fragments(words, cwd, objects, output):
    """The link's words after the compiler, as the roles of CMake's codemodel: before -o OUTPUT its
    flags, after it its libraries. CMake's objects of the executable go (the check links its own);
    those it does not name are returned by path."""
    fragments, named, role, i = [], set(), "flags", 0
    while i < len(words):
        w = words[i]
        path = os.path.normpath(Path(cwd, w))
        if w == "-o" and i + 1 < len(words) and os.path.normpath(Path(cwd, words[i + 1])) == output:
            role, i = "libraries", i + 2
            continue
        if not w.startswith("-") and path in objects:
            named.add(path)
        else:
            fragments.append({"role": role, "fragment": shlex.quote(w)})
        i += 1
    return fragments, [o for o in objects if o not in named]


# Compiler options by family, as (spelling, form, family). Forms: "flag" alone; "sep" with the next
# word; "joined" with its value attached; "jos" joined or with the next word; "comma" a list after
# the spelling; "re" a pattern for the whole word. A spelling wins over a pattern, a longer over a
# shorter one.
OPTIMISATION = r"-O[0-3sz]?|-Og|-Ofast"
DEBUG = (r"-g(?:[0-3]|gdb[0-3]?|lldb|dwarf(?:-[2-5])?|full|used|line-tables-only|line-directives-only"
         r"|(?:no-)?column-info)?|-f(?:no-)?standalone-debug|-f(?:debug|file|macro)-prefix-map=.+")
CODEGEN = (r"-f(?:no-)?(?:PIC|pic|PIE|pie|exceptions|cxx-exceptions|rtti|omit-frame-pointer|strict-aliasing|common"
           r"|function-sections|data-sections|stack-protector(?:-strong|-all)?|visibility-inlines-hidden"
           r"|inline-functions|unroll-loops|vectorize|slp-vectorize|math-errno|fast-math|finite-math-only"
           r"|signed-char|unsigned-char|threadsafe-statics|char8_t|merge-all-constants|unwind-tables"
           r"|asynchronous-unwind-tables|strict-overflow|wrapv|trapv|builtin|operator-names|elide-constructors"
           r"|sized-deallocation)"
           r"|-fvisibility=(?:default|hidden|protected)|-f(?:template|constexpr)-depth=\d+|-fconstexpr-steps=\d+"
           r"|-m64|-mtune=[\w.-]+|-pthread|-stdlib=libc\+\+|-pipe")
# The processor: every Mac that runs macOS 10.15 has what the oldest of them, of 2012, has (Ivy
# Bridge). Code built for more stops there with an illegal instruction.
CPUS_10_15 = {"x86-64", "x86-64-v2", "core2", "penryn", "nehalem", "corei7", "westmere", "sandybridge", "corei7-avx",
              "ivybridge", "core-avx-i"}
FEATURES_10_15 = {"mmx", "sse", "sse2", "sse3", "ssse3", "sse4", "sse4.1", "sse4.2", "cx16", "sahf", "popcnt", "avx",
                  "aes", "pclmul", "f16c", "rdrnd", "fsgsbase", "fxsr", "xsave", "xsaveopt", "crc32"}
# Instruction sets of later processors, which an -m option may turn on.
FEATURES_LATER = {"avx2", "fma", "fma4", "bmi", "bmi2", "lzcnt", "movbe", "adx", "rdseed", "sha", "vaes", "vpclmulqdq",
                  "gfni", "xsavec", "xsaves", "clflushopt", "clwb", "prfchw", "prefetchwt1", "sse4a", "xop", "tbm", "rtm",
                  "hle", "invpcid", "pku", "mwaitx", "clzero", "waitpkg", "movdiri", "movdir64b", "serialize", "avxvnni",
                  "avxifma", "avxvnniint8", "avxneconvert", "cmpccxadd", "raoint", "sgx", "ptwrite", "rdpid", "shstk",
                  "uintr", "hreset", "kl", "widekl", "enqcmd", "tsxldtrk", "cldemote", "amx-tile", "amx-int8",
                  "amx-bf16", "amx-fp16", "avx512f", "avx512cd", "avx512er", "avx512pf", "avx512vl", "avx512bw",
                  "avx512dq", "avx512ifma", "avx512vbmi", "avx512vbmi2", "avx512vnni", "avx512bitalg", "avx512vpopcntdq",
                  "avx512bf16", "avx512fp16", "avx512vp2intersect"}
CPU = (r"-m(?:arch|cpu)=[\w.-]+|-m(?:no-)?(?:" + "|".join(re.escape(f) for f in sorted(FEATURES_10_15 | FEATURES_LATER,
                                                                                    key=len, reverse=True)) + ")")
STANDARD = r"-std=(?:c|gnu)(?:\+\+)?\w+|-x(?:c|c\+\+)?"
# The driver's warning options (ordered, before the check's own) and how diagnostics are shown.
WARNINGS = r"-W(?![lap],).+|-pedantic(?:-errors)?|--pedantic(?:-errors)?"
PRESENTATION = (r"-f(?:no-)?color-diagnostics|-fdiagnostics-color(?:=\w+)?|-fno-diagnostics-color"
                r"|-f(?:no-)?diagnostics-show-option|-f(?:message-length|error-limit|template-backtrace-limit"
                r"|macro-backtrace-limit)=\d+")

COMPILE = [
    # The check writes its own object and no dependency file.
    ("-o", "sep", "output"), ("-c", "flag", "output"), ("-MD", "flag", "output"), ("-MMD", "flag", "output"),
    ("-MP", "flag", "output"), ("-MT", "jos", "output"), ("-MF", "jos", "output"), ("-MQ", "jos", "output"),
    # The platform: the check gives its own target and SDK, and compares each minimum with the deployment target.
    ("-arch", "sep", "arch"), ("-mmacosx-version-min=", "joined", "minimum"),
    ("-mmacos-version-min=", "joined", "minimum"), ("-target", "sep", "target"), ("--target=", "joined", "target"),
    ("-isysroot", "jos", "sysroot"), ("--sysroot=", "joined", "sysroot"), ("--sysroot", "sep", "sysroot"),
    ("-D", "jos", "define"), ("-U", "jos", "define"),
    ("--define-macro=", "joined", "define"), ("--undefine-macro=", "joined", "define"),
    # Include folders of each kind: the tree's become ordinary ones, the host's the third-party headers.
    ("-I", "jos", "user"), ("--include-directory=", "joined", "user"), ("--include-directory", "sep", "user"),
    ("-isystem", "jos", "system"), ("-cxx-isystem", "jos", "system"), ("-isystem-after", "sep", "system"),
    ("-idirafter", "jos", "system"), ("--include-directory-after=", "joined", "system"),
    ("--include-directory-after", "sep", "system"),
    ("-iquote", "jos", "quote"),
    ("-iprefix", "jos", "prefix"), ("--include-prefix=", "joined", "prefix"),
    ("-iwithprefix", "jos", "system+prefix"), ("--include-with-prefix=", "joined", "system+prefix"),
    ("--include-with-prefix-after=", "joined", "system+prefix"),
    ("-iwithprefixbefore", "jos", "user+prefix"), ("--include-with-prefix-before=", "joined", "user+prefix"),
    ("-iwithsysroot", "jos", "system+sysroot"),
    ("-F", "jos", "framework"), ("-iframework", "jos", "framework"), ("-iframeworkwithsysroot", "jos", "framework+sysroot"),
    # Names headers as system headers by their include name: the tree's are never, the third-party
    # ones are by the folder they lie in.
    ("--system-header-prefix=", "joined", "drop"), ("--system-header-prefix", "sep", "drop"),
    ("-include-pch", "sep", "pch"),
    ("-include", "jos", "file"), ("--include=", "joined", "file"), ("-imacros", "jos", "file"),
    (OPTIMISATION, "re", "keep"), (DEBUG, "re", "keep"), (CODEGEN, "re", "keep"), (CPU, "re", "cpu"), (STANDARD, "re", "keep"),
    ("--std=", "joined", "keep"), ("--std", "sep", "keep"), ("-x", "sep", "language"),
    (WARNINGS, "re", "keep"), (PRESENTATION, "re", "keep"),
    # Silences every warning whatever its place, the availability errors too.
    ("-w", "flag", "drop"), ("--no-warnings", "flag", "drop"),
    # Options past the driver: each is read as the driver would read it, or refused.
    ("-Xclang", "sep", "cc1"), ("-Xpreprocessor", "sep", "driver"), ("-Wp,", "comma", "driver"),
    # What the check has no row for yet, with the value it takes.
    ("-mllvm", "sep", "unknown"), ("-Xassembler", "sep", "unknown"), ("-Wa,", "comma", "unknown"),
    # Linker options do nothing when compiling, but Apple's driver warns of each ("'linker' input
    # unused", -Wunused-command-line-argument): the check fails them where that warning is an error,
    # as the driver's own -W options and -w leave it (the check's toolchain swallows them silently).
    ("-Wl,", "comma", "linker"), ("-Xlinker", "sep", "linker"), ("-l", "jos", "linker"), ("-L", "jos", "linker"),
    ("-framework", "sep", "linker"), ("-Qunused-arguments", "flag", "quiet"),
]

# Driver options of a link that are not compile options.
LINK = [
    ("-l", "jos", "library"), ("-weak-l", "joined", "library"), ("-lazy-l", "joined", "library"),
    ("-weak_library", "sep", "library-path"), ("-framework", "sep", "framework"), ("-weak_framework", "sep", "framework"),
    ("-L", "jos", "library-folder"), ("-F", "jos", "library-folder"),
    ("-Wl,", "comma", "linker"), ("-Xlinker", "sep", "linker"),
    ("-rdynamic", "flag", "drop"),
    ("-fuse-ld=", "joined", "other-linker"), ("--ld-path=", "joined", "other-linker"),
    ("-static", "flag", "static"), ("--coverage", "flag", "coverage"),
    ("-arch", "sep", "arch"), ("-mmacosx-version-min=", "joined", "minimum"), ("-mmacos-version-min=", "joined", "minimum"),
    ("-target", "sep", "target"), ("--target=", "joined", "target"),
    ("-isysroot", "jos", "drop"), ("--sysroot=", "joined", "drop"), ("--sysroot", "sep", "drop"),
] + [(s, f, fam if fam in ("keep", "define") else "unknown" if fam in ("cc1", "driver", "unknown") else "compile-only")
     for s, f, fam in COMPILE if fam not in ("output", "arch", "minimum", "target", "sysroot", "linker", "quiet")
     and s != "-F"] + [("-Qunused-arguments", "flag", "drop")]

# Apple's linker options, as (spelling, form, family, count of the values that follow).
LINKER = [
    ("-l", "jos", "library", 0), ("-weak-l", "joined", "library", 0), ("-needed-l", "joined", "library", 0),
    ("-reexport-l", "joined", "library", 0), ("-lazy-l", "joined", "library", 0), ("-upward-l", "joined", "library", 0),
    ("-hidden-l", "joined", "library", 0),
    ("-weak_library", "flag", "library-path", 1), ("-needed_library", "flag", "library-path", 1),
    ("-reexport_library", "flag", "library-path", 1), ("-lazy_library", "flag", "library-path", 1),
    ("-upward_library", "flag", "library-path", 1),
    ("-framework", "flag", "framework", 1), ("-weak_framework", "flag", "framework", 1),
    ("-needed_framework", "flag", "framework", 1), ("-reexport_framework", "flag", "framework", 1),
    ("-lazy_framework", "flag", "framework", 1), ("-upward_framework", "flag", "framework", 1),
    ("-L", "jos", "library-folder", 0), ("-F", "jos", "library-folder", 0),
    # Layout the toolchain's linker does alike.
    ("-dead_strip", "flag", "keep", 0), ("-dead_strip_dylibs", "flag", "keep", 0),
    ("-headerpad_max_install_names", "flag", "keep", 0), ("-search_paths_first", "flag", "keep", 0),
    ("-S", "flag", "keep", 0), ("-rpath", "flag", "keep", 1), ("-stack_size", "flag", "keep", 1),
    # Layout and signing that change no symbol the check resolves, which the toolchain's linker lacks.
    ("-bind_at_load", "flag", "drop", 0), ("-pie", "flag", "drop", 0), ("-no_pie", "flag", "drop", 0),
    ("-x", "flag", "drop", 0), ("-export_dynamic", "flag", "drop", 0), ("-adhoc_codesign", "flag", "drop", 0),
    ("-no_adhoc_codesign", "flag", "drop", 0), ("-no_uuid", "flag", "drop", 0), ("-syslibroot", "flag", "drop", 1),
    # Only "error" leaves the check's rule that every symbol resolves at link as a Mac's.
    ("-undefined", "flag", "undefined", 1),
    ("-arch", "flag", "arch", 1), ("-macos_version_min", "flag", "minimum", 1), ("-macosx_version_min", "flag", "minimum", 1),
    ("-platform_version", "flag", "platform", 3),
    ("-sectcreate", "flag", "not-yet", 3), ("-force_load", "flag", "not-yet", 1),
    # GNU ld's, which Apple's linker does not have.
    ("-z", "jos", "gnu", 0), ("--", "joined", "gnu", 0), ("-rpath-link", "flag", "gnu", 1), ("-soname", "flag", "gnu", 1),
    ("-Bsymbolic", "flag", "gnu", 0), ("-Bstatic", "flag", "gnu", 0), ("-Bdynamic", "flag", "gnu", 0),
    ("-static", "flag", "static", 0),
]


def lookup(table, word):
    """(row, value) of WORD's row, or (None, None): a spelling alone or joined, else a pattern."""
    best = None
    for row in table:
        spelling, form = row[0], row[1]
        if form == "re":
            continue
        if word == spelling and form in ("flag", "sep", "jos"):
            return row, None
        if form in ("joined", "jos", "comma") and word.startswith(spelling) and len(word) > len(spelling):
            if best is None or len(spelling) > len(best[0]):
                best = row
    if best:
        return best, word[len(best[0]):]
    for row in table:
        if row[1] == "re" and re.fullmatch(row[0], word):
            return row, None
    return None, None


def later_minimum(v, target, given, at, what, refused):
    """Refuses a minimum macOS v later than the deployment target, or one it cannot read."""
    try:
        later = version(v) > version(target)
    except ValueError:
        refused.append(cannot_judge(given))
        return
    if later:
        refused.append(f"{given}{at}, a minimum macOS later than the deployment target {target}: "
                       f"{what} would not start on macOS {target}")


def unused_is_error(warnings):
    """Whether Apple's driver fails -Wunused-command-line-argument after WARNINGS (its own -W
    options, -w and -Qunused-arguments, in order), as clang maps a diagnostic: -w and
    -Qunused-arguments silence it wherever they stand; -W<name>, -Wno-<name>, -Wno-everything and
    -W(no-)error=<name> set its own mapping, the last one holding; -Werror and -Wno-error turn
    every warning that its mapping leaves a warning into an error, or back."""
    if any(w in ("-w", "--no-warnings", "-Qunused-arguments") for w in warnings):
        return False
    name = "unused-command-line-argument"
    severity, no_error, error = "warning", False, False
    for w in warnings:
        if w in ("-Werror", "-Wno-error"):
            error = w == "-Werror"
        elif w == f"-Werror={name}":
            severity, no_error = "error", False
        elif w == f"-Wno-error={name}":
            severity, no_error = "warning" if severity == "error" else severity, True
        elif w == f"-W{name}":
            severity, no_error = "warning", False
        elif w in (f"-Wno-{name}", "-Wno-everything"):
            severity, no_error = "ignored", False
    return severity == "error" or (severity == "warning" and error and not no_error)


def response_file(w):
    return (f"{w}, a response file, which the check does not read: give its options to CMake "
            "(target_compile_options, target_link_options) instead")


def xarch_with_value(w, option):
    return (f"{w} {option}, an option that takes a value, which -Xarch_ cannot hand on (Apple's clang fails it: "
            f"\"invalid Xarch argument\"): give the option without {w}, or in a form with its value in the same word")


class Compile:
    """Reads a compile command's options: the words the check compiles with, and what it refuses."""

    def __init__(self, cwd, own, include, arch, target, source):
        self.cwd, self.own, self.include, self.arch, self.target = cwd, own, include, arch, target
        self.source = os.path.normpath(Path(cwd, source)) if source else None
        self.words, self.refused, self.replaced, self.prefix, self.sysroot = [], [], False, "", ""
        # The last minimum macOS given, which is the one that holds; the linker options and the
        # driver's own warning options, in order.
        self.minimum, self.linker_options, self.driver_warnings = None, [], []

    def mine(self, path):
        return any(Path(path).is_relative_to(r) for r in self.own)

    def read(self, words):
        for i, w in enumerate(words[:-1]):
            if w == "-isysroot":
                self.sysroot = words[i + 1]
            elif w.startswith(("-isysroot", "--sysroot=")):
                self.sysroot = w.split("=", 1)[1] if w.startswith("--") else w[len("-isysroot"):]
        i = 0
        while i < len(words):
            i = self.step(words, i)
        self.settle()
        return self

    def settle(self):
        """Judges what only the whole command decides: the minimum that holds, and whether Apple's
        driver fails the linker options."""
        if self.minimum:
            self.compare(*self.minimum)
        if self.linker_options and unused_is_error(self.driver_warnings):
            for given in self.linker_options:
                self.refused.append(f"{given}, a linker option in a compile, which Apple's clang fails where warnings "
                                    "are errors ('linker' input unused [-Werror,-Wunused-command-line-argument]): "
                                    "give it to the link (target_link_options)")

    def step(self, words, i):
        w = words[i]
        if w.startswith("-Xarch_"):
            return self.xarch(words, i)
        if w.startswith("@"):
            self.refused.append(response_file(w))
            return i + 1
        if re.fullmatch(WARNINGS, w) or w in ("-w", "--no-warnings"):
            self.driver_warnings.append(w)
        row, value = lookup(COMPILE, w)
        if row is None:
            if not w.startswith("-") and self.source and os.path.normpath(Path(self.cwd, w)) == self.source:
                return i + 1
            self.refused.append(cannot_judge(w))
            return i + 1
        spelling, form, family = row
        given = [w]
        if form == "sep" or (form == "jos" and value is None):
            if i + 1 >= len(words):
                self.refused.append(cannot_judge(w))
                return i + 1
            value = words[i + 1]
            given.append(value)
        getattr(self, "_" + family.replace("+", "_").replace("-", "_"))(spelling, value, given)
        return i + len(given)

    def _keep(self, spelling, value, given):
        self.words += given

    def _output(self, spelling, value, given):
        pass

    def _cpu(self, spelling, value, given):
        w = given[0]
        cpu = re.fullmatch(r"-m(?:arch|cpu)=(.+)", w)
        if (cpu.group(1) in CPUS_10_15) if cpu else (w.startswith("-mno-") or w[2:] in FEATURES_10_15):
            self.words += given
            return
        self.refused.append(f"{w}, {'a processor' if cpu else 'an instruction set'} that not every Mac running macOS "
                            f"{self.target} has: the oldest (Ivy Bridge, 2012) go as far as SSE4.2, AVX, POPCNT, AES, "
                            "PCLMUL, F16C and RDRAND, without AVX2, FMA, BMI or AVX-512; build for -march=ivybridge "
                            "or older (-mtune= for a later one), and choose later instructions at run time "
                            "(__builtin_cpu_supports)")

    _drop = _sysroot = _output

    def _arch(self, spelling, value, given):
        # Checked for every command with the deployment target's.
        self.words += given

    def xarch(self, words, i):
        w = words[i]
        if i + 1 >= len(words):
            self.refused.append(cannot_judge(w))
            return i + 1
        # Applies only when building for that architecture, or for the host (-Xarch_host, which is
        # every compile that offloads nothing, as a Mac's).
        if w[len("-Xarch_"):] in (self.arch, "host"):
            row, value = lookup(COMPILE, words[i + 1])
            if row and (row[1] == "sep" or (row[1] == "jos" and value is None)):
                self.refused.append(xarch_with_value(w, words[i + 1]))
            else:
                self.step([words[i + 1]], 0)
        return i + 2

    def _minimum(self, spelling, value, given):
        # The last one given holds, in either spelling: the check compiles with it alone, where it stands.
        self.words = [x for x in self.words if not x.startswith("-mmacosx-version-min=")]
        self.words.append("-mmacosx-version-min=" + value)
        self.minimum = (value, " ".join(given))

    def _linker(self, spelling, value, given):
        if self.source is None:
            self.refused.append(cannot_judge(" ".join(given)))
        else:
            self.linker_options.append(" ".join(given))

    def _quiet(self, spelling, value, given):
        self.driver_warnings += given

    def _pch(self, spelling, value, given):
        self.refused.append(f"{' '.join(given)}, a precompiled header, which the check cannot build yet: include "
                            "the header itself (-include) for the check")

    def compare(self, v, given):
        later_minimum(v, self.target, given, "", "it", self.refused)

    def _target(self, spelling, value, given):
        t = triple(value)
        if t is None or t[0] != self.arch:
            self.refused.append(f"{' '.join(given)}, which builds for another platform than macOS on {self.arch}")
        elif t[1]:
            self.compare(t[1], " ".join(given))

    def _define(self, spelling, value, given):
        if value.split("=", 1)[0] in AVAILABILITY_OFF:
            self.refused.append(f"{' '.join(given)}, which turns the C++ library's availability markings off")
            return
        name = re.match(r"\s*([A-Za-z_]\w*)", value)
        if name and reserved(name.group(1)):
            self.refused.append(f"{' '.join(given)}, a reserved name the check does not know: the compiler's, the "
                                "SDK's and the C++ library's own switches are such names (options.RESERVED_ALLOWED "
                                "lists those a build may set)")
            return
        if spelling in ("-D", "-U"):
            self.words += given
        else:
            self.words.append(("-U" if "undefine" in spelling else "-D") + value)

    def folder(self, kind, path, given, separate):
        full = os.path.normpath(Path(self.cwd, path))
        if self.mine(full):
            flag = {"quote": "-iquote", "framework": "-F"}.get(kind, "-I")
            self.words += [flag, full] if separate else [flag + full]
        elif kind == "framework":
            pass
        elif not self.replaced:
            self.words += ["-isystem", self.include]
            self.replaced = True

    def _user(self, spelling, value, given):
        self.folder("user", value, given, len(given) == 2)

    _system = _user

    def _quote(self, spelling, value, given):
        self.folder("quote", value, given, len(given) == 2)

    def _framework(self, spelling, value, given):
        self.folder("framework", value, given, len(given) == 2)

    def _framework_sysroot(self, spelling, value, given):
        self.folder("framework", self.sysroot + value, given, False)

    def _prefix(self, spelling, value, given):
        self.prefix = value

    def _system_prefix(self, spelling, value, given):
        self.folder("system", self.prefix + value, given, False)

    _user_prefix = _system_prefix

    def _system_sysroot(self, spelling, value, given):
        self.folder("system", self.sysroot + value, given, False)

    def _file(self, spelling, value, given):
        full = os.path.normpath(Path(self.cwd, value))
        if self.mine(full):
            self.words += ["-include" if spelling != "-imacros" else "-imacros", full]
        else:
            self.refused.append(f"{' '.join(given)}, a header of this machine the check does not have")

    def _unknown(self, spelling, value, given):
        self.refused.append(cannot_judge(" ".join(given)))

    def _language(self, spelling, value, given):
        if value in ("c", "c++"):
            self.words += given
        else:
            self.refused.append(cannot_judge(" ".join(given)))

    def _cc1(self, spelling, value, given):
        if value in ("-w", "--no-warnings"):
            return
        if re.fullmatch(WARNINGS, value):
            self.words.append(value)
        else:
            self.refused.append(cannot_judge(" ".join(given)))

    def _driver(self, spelling, value, given):
        items = value.split(",") if spelling == "-Wp," else [value]
        inner = Compile(self.cwd, self.own, self.include, self.arch, self.target, None)
        inner.replaced, inner.prefix, inner.sysroot = self.replaced, self.prefix, self.sysroot
        inner.read(items)
        self.words += inner.words
        self.replaced, self.prefix = inner.replaced, inner.prefix
        self.refused += [f"{r} (in {' '.join(given)})" for r in inner.refused]


def library_name(path):
    m = re.fullmatch(r"lib(.+?)\.(?:so(?:\.[0-9]+)*|a|dylib|tbd)", Path(path).name)
    return m.group(1) if m else None


class Link:
    """Reads the executable's link from CMake's fragments: the flags the check links with, its
    libraries (ours as our archives, the host's as stub or SDK libraries), the stub libraries it
    names, and what it refuses."""

    def __init__(self, link_dir, own, archives, arch, target):
        self.link_dir, self.own, self.archives, self.arch, self.target = link_dir, own, archives, arch, target
        self.flags, self.libraries, self.stubs, self.refused = [], [], [], []
        # Apple's linker options whose values have not come yet: (word, the driver option that gave it).
        self.pending = []
        # The driver's last minimum macOS, the one that holds.
        self.minimum = None

    def mine(self, path):
        return any(Path(path).is_relative_to(r) for r in self.own)

    def read(self, fragments):
        items = [(w, f["role"]) for f in fragments for w in shlex.split(f["fragment"])]
        i = 0
        while i < len(items):
            i = self.step(items, i)
        self.drain(final=True)
        if self.minimum:
            self.compare(*self.minimum)
        self.refused = list(dict.fromkeys(self.refused))
        return self

    def step(self, items, i):
        w, role = items[i]
        if role in ("libraryPath", "frameworkPath"):
            path = w[2:] or (items[i + 1][0] if i + 1 < len(items) else "")
            self.folder(w[:2], path)
            return i + (1 if w[2:] else 2)
        if self.pending and not (w.startswith("-Wl,") or w == "-Xlinker"):
            # The linker takes what the driver gives it in order: a library or a path after an option
            # of the linker's is that option's value.
            if not w.startswith("-") or w.startswith("-l"):
                self.linker([w], w)
                return i + 1
            self.drain(final=True)
        if w.startswith("-Xarch_"):
            if i + 1 >= len(items):
                self.refused.append(cannot_judge(w))
                return i + 1
            if w[len("-Xarch_"):] in (self.arch, "host"):
                row, value = lookup(LINK, items[i + 1][0])
                if row and (row[1] == "sep" or (row[1] == "jos" and value is None)):
                    self.refused.append(xarch_with_value(w, items[i + 1][0]))
                else:
                    self.step([(items[i + 1][0], role)], 0)
            return i + 2
        if w.startswith("@"):
            self.refused.append(response_file(w))
            return i + 1
        row, value = lookup(LINK, w)
        if row is None:
            if not w.startswith("-") and (role == "libraries" or library_name(w)):
                self.host_library(w, w)
            else:
                self.refused.append(cannot_judge(w))
            return i + 1
        spelling, form, family = row
        given = [w]
        if form == "sep" or (form == "jos" and value is None):
            if i + 1 >= len(items):
                self.refused.append(cannot_judge(w))
                return i + 1
            value = items[i + 1][0]
            given.append(value)
        text = " ".join(given)
        if family in ("keep", "define"):
            (self.flags if role != "libraries" else self.libraries).extend(given)
        elif family == "library":
            self.library(value, text)
        elif family == "library-path":
            self.host_library(value, text)
        elif family == "framework":
            self.framework(value, text)
        elif family == "library-folder":
            self.folder(spelling, value)
        elif family == "linker":
            self.linker(value.split(",") if spelling == "-Wl," else [value], text)
        elif family == "unknown":
            self.refused.append(cannot_judge(text))
        elif family == "other-linker":
            self.refused.append(f"the link option {w}, which chooses a linker other than Apple's, the one a Mac links with")
        elif family == "static":
            self.refused.append(f"the link option {w}, which a Mac cannot link with")
        elif family == "coverage":
            self.refused.append(f"the link option {w}, which the check cannot link yet (the toolchain has no profiling runtime)")
        elif family == "arch":
            self.same_arch(value, text)
        elif family == "minimum":
            self.minimum = (value, text)
        elif family == "target":
            t = triple(value)
            if t is None or t[0] != self.arch:
                self.refused.append(f"{text} (at link), which links for another platform than macOS on {self.arch}")
            elif t[1]:
                self.compare(t[1], text)
        # What else a compile option does at link: nothing ("drop", "compile-only").
        return i + len(given)

    def folder(self, flag, path):
        full = os.path.normpath(Path(self.link_dir, path))
        # The host's library folders hold Linux libraries; the check's link has its own.
        if self.mine(full):
            self.libraries.append(flag + full)

    def library(self, name, given):
        if not name:
            self.refused.append(cannot_judge(given))
        elif name in STUBS:
            self.stubs.extend([] if name in self.stubs else [name])
        elif name in SDK_LIBRARIES:
            self.libraries.append(f"-l{name}")
        elif name in SDK_ONLY:
            self.refused.append(f"the library {name} ({given}), which every macOS SDK has but the check cannot link "
                                "yet: it has no stand-in for it")
        else:
            self.refused.append(f"the library {name} ({given}), which neither the macOS SDK nor a stub library provides")

    def host_library(self, w, given):
        """A library named by path: ours as our archive, the host's by its name."""
        path = os.path.normpath(Path(self.link_dir, w))
        if path in self.archives:
            self.libraries.append(self.archives[path])
        elif library_name(path) and not self.mine(path):
            self.library(library_name(path), given)
        else:
            self.refused.append(f"{w}{'' if given == w else f' ({given})'}, which the check cannot link yet")

    def framework(self, name, given):
        if name not in FRAMEWORKS:
            self.refused.append(f"the framework {name} ({given}), which is not among the frameworks the check knows "
                                "every macOS 10.15 to have")

    def same_arch(self, arch, given):
        if arch != self.arch:
            self.refused.append(f"{given} (at link), which links for another architecture than {self.arch}")

    def compare(self, v, given):
        later_minimum(v, self.target, given, " (at link)", "the executable", self.refused)

    def linker(self, words, given):
        self.pending += [(w, given) for w in words]
        self.drain(final=False)

    def drain(self, final):
        while self.pending:
            word, given = self.pending[0]
            row, value = lookup(LINKER, word)
            if row is None:
                self.refused.append(cannot_judge(f"the linker option {word} (in {given})"))
                # What follows it in the same option are its values.
                del self.pending[0]
                while self.pending and self.pending[0][1] == given and not self.pending[0][0].startswith("-"):
                    del self.pending[0]
                continue
            spelling, form, family, count = row
            need = count + (1 if form == "jos" and value is None else 0)
            if len(self.pending) <= need:
                if not final:
                    return
                self.pending = []
                if family in ("not-yet", "gnu", "static"):
                    self.apply(family, spelling, word, None, [], given)
                else:
                    self.refused.append(cannot_judge(f"the linker option {word} (in {given}) without its value"))
                return
            values = [v for v, _ in self.pending[1:1 + need]]
            # Named by every driver option that gave a part of it.
            given = " ".join(dict.fromkeys(g for _, g in self.pending[:1 + need]))
            del self.pending[:1 + need]
            value = value if value is not None else (values[0] if values else None)
            self.apply(family, spelling, word, value, values, given)

    def apply(self, family, spelling, word, value, values, given):
        if family == "library":
            self.library(value, given)
        elif family == "library-path":
            self.host_library(value, given)
        elif family == "framework":
            self.framework(value, given)
        elif family == "library-folder":
            self.folder(spelling, value)
        elif family == "keep":
            self.flags.append(",".join(["-Wl", word] + values))
        elif family == "undefined" and value != "error":
            self.refused.append(cannot_judge(f"the linker option -undefined {value} (in {given})"))
        elif family == "arch":
            self.same_arch(value, given)
        elif family == "minimum":
            self.compare(value, f"{word} {value} (in {given})")
        elif family == "platform":
            if values[0] not in ("macos", "1"):
                self.refused.append(f"the linker option -platform_version {values[0]} (in {given}), which links for "
                                    "another platform than macOS")
            else:
                self.compare(values[1], f"-platform_version {' '.join(values)} (in {given})")
        elif family == "not-yet":
            self.refused.append(f"the linker option {word} (in {given}), which the check cannot link yet")
        elif family == "gnu":
            self.refused.append(f"the linker option {word} (in {given}), which Apple's linker does not have")
        elif family == "static":
            self.refused.append(f"the linker option {word} (in {given}), which a Mac cannot link with")
