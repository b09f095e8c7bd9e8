"""Tests of the check's own parts that the trial edits do not reach quickly: how a CMake command is
turned into the cross compiler's, what of CMake's codemodel is compiled and where its objects go, how
CMake's link is turned into the cross linker's, and how the floor header shows libcurl's names."""
import gzip
import json
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace

import compile
import curlfloor
import imports
import options
import preprocessed


class TranslateTest(unittest.TestCase):
    def test_only_what_points_at_this_machine_changes(self):
        # The tree's own folders are never system headers and -w goes: both would quiet the
        # availability errors.
        cmake = ("/w/cxx -DFMT_SHARED -I/p/src -isystem /usr/include -isystem /usr/include/x86_64-linux-gnu "
                 "-iquote/b/gen -isystem /p/vendor -idirafter/b/late -w -O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15 -fno-exceptions -Werror "
                 "-std=c++20 -o CMakeFiles/t.dir/src/a.cpp.o -c /p/src/a.cpp").split()
        unit = compile.Unit("Release", "t", "src/a.cpp", "CXX", cmake, "/b")
        args = SimpleNamespace(zig="zig", sdk=["/sdk1", "/sdk2"], include="/inc", arch="x86_64", target="10.15")
        self.assertEqual(compile.translate(unit, ["/p", "/b"], args, "/o/a.o"), ((
            "zig c++ -target x86_64-macos.10.15 -idirafter /sdk1 -idirafter /sdk2 "
            "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS -D__apple_build_version__=12000032 -DFMT_SHARED -I/p/src -isystem /inc "
            "-iquote/b/gen -I /p/vendor -I/b/late -O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15 -fno-exceptions -Werror "
            "-std=c++20 -Werror=unguarded-availability -Werror=unguarded-availability-new "
            "-o /o/a.o -c /p/src/a.cpp").split(), []))


def read_compile(text):
    r = options.Compile("/b", ["/p", "/b"], "/inc", "x86_64", "10.15", "/p/src/a.cpp").read(text.split())
    return " ".join(r.words), r.refused


class CompileOptionsTest(unittest.TestCase):
    # What each family of compile options becomes: the command the check compiles with.
    FAMILIES = [
        ("definitions", "-DA -D B -UC --define-macro=E=1 --undefine-macro=F", "-DA -D B -UC -DE=1 -UF"),
        ("the tree's folders, whatever option names them", "-I/p/a -I /p/b --include-directory=/p/c -isystem/p/d "
         "-cxx-isystem /p/e -isystem-after /p/f -idirafter/p/g --include-directory-after=/p/h -iquote /p/i",
         "-I/p/a -I /p/b -I/p/c -I/p/d -I /p/e -I /p/f -I/p/g -I/p/h -iquote /p/i"),
        ("folders by prefix", "-iprefix /p/ -iwithprefix x -iwithprefixbefore y --include-prefix=/b/ "
         "--include-with-prefix-after=z", "-I/p/x -I/p/y -I/b/z"),
        ("folders under the sysroot", "-isysroot /p/sdk -iwithsysroot /inc -iframeworkwithsysroot /fw", "-I/p/sdk/inc -F/p/sdk/fw"),
        ("framework folders", "-iframework /p/fw -F/p/fw2 -iframework /Library/Frameworks", "-F /p/fw -F/p/fw2"),
        ("the host's folders, once as the third-party headers", "-isystem /usr/include -I/usr/local/include -iquote /opt/x "
         "--include-directory-after=/usr/include", "-isystem /inc"),
        ("system headers by name", "--system-header-prefix=hx/ -I/p/src --system-header-prefix hx", "-I/p/src"),
        ("forced includes", "-include /p/src/pre.h -imacros/b/m.h", "-include /p/src/pre.h -imacros /b/m.h"),
        ("standard, optimisation, debug information, code generation",
         "-std=c++20 --std=gnu++17 -x c++ -O2 -Os -g -gdwarf-4 -fPIC -fvisibility=hidden -fno-exceptions -march=x86-64-v2 -pthread",
         "-std=c++20 --std=gnu++17 -x c++ -O2 -Os -g -gdwarf-4 -fPIC -fvisibility=hidden -fno-exceptions -march=x86-64-v2 -pthread"),
        ("the driver's warnings, before the check's own", "-Wall -Wno-unguarded-availability-new -Werror -Wno-error "
         "-Wno-everything -pedantic -fcolor-diagnostics", "-Wall -Wno-unguarded-availability-new -Werror -Wno-error "
         "-Wno-everything -pedantic -fcolor-diagnostics"),
        ("what silences warnings whatever its place", "-w --no-warnings -Xclang -w -Xclang --no-warnings", ""),
        ("what goes past the driver", "-Xclang -Wno-unguarded-availability-new -Wp,-DX,-I/p/q -Xpreprocessor -UY "
         "-Xarch_x86_64 -DZ -Xarch_arm64 -w -Xarch_x86_64 -isystem/p/r", "-Wno-unguarded-availability-new -DX -I/p/q -UY -DZ -I/p/r"),
        ("linker options where warnings are not errors", "-Wl,-dead_strip -Xlinker -x", ""),
        ("the platform and the output", "-arch x86_64 -mmacosx-version-min=10.15 -mmacos-version-min=10.14 "
         "-target x86_64-apple-darwin19 --target=x86_64-apple-macos10.15 -isysroot /SDK --sysroot=/x "
         "-MD -MT o -MF d -o o.o -c /p/src/a.cpp", "-arch x86_64 -mmacosx-version-min=10.14"),
    ]
    REFUSED = [
        ("-Xclang -fno-foo", "the check cannot judge -Xclang -fno-foo yet"),
        ("-mllvm -inline-threshold=0", "the check cannot judge -mllvm -inline-threshold=0 yet"),
        ("-Wa,--noexecstack", "the check cannot judge -Wa,--noexecstack yet"),
        ("-fsanitize=address", "the check cannot judge -fsanitize=address yet"),
        ("-nostdinc", "the check cannot judge -nostdinc yet"),
        ("--warn-no-unguarded-availability", "the check cannot judge --warn-no-unguarded-availability yet"),
        ("-x objective-c++", "the check cannot judge -x objective-c++ yet"),
        ("-Xarch_x86_64 --foo", "the check cannot judge --foo yet"),
        ("-Wp,-MD,dep", "the check cannot judge dep yet (in -Wp,-MD,dep)"),
        ("stray.cpp", "the check cannot judge stray.cpp yet"),
        ("-include /usr/include/stdio.h", "-include /usr/include/stdio.h, a header of this machine"),
        ("-D_LIBCPP_DISABLE_AVAILABILITY", "-D_LIBCPP_DISABLE_AVAILABILITY, which turns the C++ library's availability"),
        ("-D _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS=1", "-D _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS=1, which"),
        ("-mmacosx-version-min=11.0", "-mmacosx-version-min=11.0, a minimum macOS later than the deployment target 10.15"),
        ("-mmacos-version-min=10.15.1", "-mmacos-version-min=10.15.1, a minimum macOS later"),
        ("-target x86_64-apple-macos11", "-target x86_64-apple-macos11, a minimum macOS later"),
        ("--target=x86_64-apple-darwin20", "--target=x86_64-apple-darwin20, a minimum macOS later"),
        ("--target=arm64-apple-macos11", "--target=arm64-apple-macos11, which builds for another platform"),
        ("-target x86_64-linux-gnu", "-target x86_64-linux-gnu, which builds for another platform"),
    ]

    def test_each_family_is_read_as_it_acts_on_a_mac(self):
        for family, given, expected in self.FAMILIES:
            with self.subTest(family):
                self.assertEqual(read_compile(given), (expected, []))

    def test_what_the_table_does_not_know_or_a_mac_would_not_run_is_refused_by_name(self):
        for given, expected in self.REFUSED:
            with self.subTest(given):
                words, refused = read_compile(given)
                self.assertEqual(len(refused), 1, refused)
                self.assertTrue(refused[0].startswith(expected), refused)


class CompileKeyTest(unittest.TestCase):
    def test_release_and_relwithdebinfo_are_one_command_only_where_the_toolchain_runs_them_alike(self):
        release = "zig c++ -I/p/src -O3 -DNDEBUG -std=c++20 -o /o/Release/a.o -c /p/src/a.cpp".split()
        relwithdebinfo = "zig c++ -I/p/src -O2 -g -DNDEBUG -std=c++20 -o /o/RelWithDebInfo/a.o -c /p/src/a.cpp".split()
        debug = "zig c++ -I/p/src -g -std=c++20 -o /o/Debug/a.o -c /p/src/a.cpp".split()
        self.assertEqual(compile.compile_key(release, True), compile.compile_key(relwithdebinfo, True))
        self.assertNotEqual(compile.compile_key(release, False), compile.compile_key(relwithdebinfo, False))
        self.assertNotEqual(compile.compile_key(debug, True), compile.compile_key(release, True))


def fake_build(root, targets):
    """A build folder as CMake's file API and compile_commands.json describe it; TARGETS maps a name
    to (type, sources, dependencies), a source being a path or (path, compiled?, generated?)."""
    build = root / "b"
    reply = build / ".cmake/api/v1/reply"
    reply.mkdir(parents=True)
    entries, commands = [], []
    for name, (kind, sources, deps) in targets.items():
        listed = []
        for s in sources:
            path, compiled, generated = (s, True, False) if isinstance(s, str) else s
            listed.append({"path": path, **({"compileGroupIndex": 0} if compiled else {}),
                           **({"isGenerated": True} if generated else {})})
            if compiled:
                full = Path(root, path)
                launcher = "/p/wrap.sh " if full.name.startswith("wrapped") else ""
                commands.append({"directory": str(build), "file": str(full), "output": f"CMakeFiles/{name}.dir/{full.name}.o",
                                 "command": f"{launcher}cc -arch x86_64 -mmacosx-version-min=10.15 "
                                            f"-o CMakeFiles/{name}.dir/{full.name}.o -c {full}"})
        (reply / f"target-{name}.json").write_text(json.dumps({
            "name": name, "type": kind, "paths": {"build": ".", "source": "."}, "sources": listed,
            "compileGroups": [{"language": "CXX"}], "artifacts": [{"path": f"lib{name}.a"}],
            "dependencies": [{"id": d} for d in deps]}))
        entries.append({"id": name, "name": name, "jsonFile": f"target-{name}.json"})
    (reply / "codemodel.json").write_text(json.dumps({
        "paths": {"source": str(root), "build": str(build)}, "configurations": [{"targets": entries}]}))
    (reply / "index-1.json").write_text(json.dumps({"reply": {"codemodel-v2": {"jsonFile": "codemodel.json"}}}))
    (build / "commands.json").write_text(json.dumps(commands))
    (build / "CMakeCache.txt").write_text("CMAKE_CXX_COMPILER:FILEPATH=cc\n")
    return build


class BuildTest(unittest.TestCase):
    def test_objects_lie_under_the_work_folder_one_per_source_and_configuration(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            outside = Path(tmp).parent / "elsewhere/a.cpp"
            build = fake_build(root, {"exe": ("EXECUTABLE", [str(outside), "x/a.cpp", "y/a.cpp",
                                                              ("b/CMakeFiles/objs.dir/o.cpp.o", False, True)], ["objs"]),
                                      "objs": ("OBJECT_LIBRARY", ["o.cpp"], [])})
            work = root / "work"
            objects = {c: compile.Build(c, build, "exe").resolve(work)["exe"] for c in ("Release", "Debug")}
            everything = objects["Release"] + objects["Debug"]
            self.assertEqual(len(set(everything)), 8)
            self.assertTrue(all(o.is_relative_to(work) for o in everything), everything)
            self.assertEqual(objects["Release"][3], work / "obj/Release/objs/0-o.cpp.o")

    def test_headers_and_object_libraries_pass_what_cannot_be_built_is_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            (root / "made.cpp").write_text("")
            build = fake_build(root, {"exe": ("EXECUTABLE", [
                "main.cpp", ("a.h", False, False), ("b.hpp", False, False), ("c.ipp", False, False),
                ("b/gen.cpp.rule", False, True), ("made.cpp", True, True),
                ("b/CMakeFiles/objs.dir/o.cpp.o", False, True),
                ("plain.c", False, False), ("b/gen.cpp", True, True), ("prebuilt.o", False, False),
                # A header to CMake, or in the target's unity source.
                ("inline.cpp", False, False)], ["objs"]),
                "objs": ("OBJECT_LIBRARY", ["o.cpp"], [])})
            b = compile.Build("Release", build, "exe")
            b.resolve(root / "work")
            self.assertEqual([u.source for u in b.units], ["main.cpp", "made.cpp", "o.cpp"])
            self.assertEqual([u.split(" (")[0] for u in b.uncompiled], ["plain.c", "b/gen.cpp", "prebuilt.o"])
            self.assertIn("made while building", b.uncompiled[1])


class LinkTest(unittest.TestCase):
    def fragments(self, *pairs):
        return [{"role": role, "fragment": text} for role, text in pairs]

    def test_cmake_link_with_only_the_platform_and_the_host_libraries_changed(self):
        words, stubs, refused = compile.link_command(
            self.fragments(("flags", "-O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15"), ("flags", "-Wl,-dead_strip"),
                           ("libraryPath", "-L/usr/lib/x86_64-linux-gnu"), ("libraryPath", "-L/p/vendor"),
                           ("libraries", "libhx_a.a"), ("libraries", "/usr/lib/x86_64-linux-gnu/libfmt.so.9.1.0"),
                           ("libraries", "-lcurl"), ("libraries", "/usr/lib/x86_64-linux-gnu/libcurl.so"),
                           ("libraries", "-lm -lc++"), ("flags", "-Wl,-lSystem,-dead_strip -Xlinker -lutf8proc")),
            Path("/b"), ["/p", "/b"], {"/b/libhx_a.a": "/w/libhx_a.a"}, [Path("/w/main.o")], "/w/exe", "x86_64-macos.11.0")
        self.assertEqual(words, "-target x86_64-macos.11.0 -O3 -DNDEBUG -Wl,-dead_strip -Wl,-dead_strip -O0 /w/main.o "
                                "-o /w/exe -L/p/vendor /w/libhx_a.a -lm -lc++ -lSystem".split())
        self.assertEqual((stubs, refused), (["fmt", "curl", "utf8proc"], []))

    def link(self, *flags):
        return compile.link_command(self.fragments(*[("flags", f) for f in flags]), Path("/b"), ["/p", "/b"], {}, [],
                                    "/w/exe", "x86_64-macos.11.0")

    # Each family of link options and what the check links with.
    FAMILIES = [
        ("a library in each spelling of Apple's linker",
         ["-Xlinker -weak-lcurl", "-Wl,-needed-lfmt,-reexport-lutf8proc,-lazy-lSystem,-weak-lc++,-upward-lm,-hidden-lc",
          "-weak-lpthread -lazy-ldl", "-Wl,-l,info"],
         ["curl", "fmt", "utf8proc"], "-lSystem -lc++ -lm -lc -lpthread -ldl -linfo"),
        ("a library by path in each spelling",
         ["-Wl,-weak_library,/usr/lib/x86_64-linux-gnu/libcurl.so", "-Wl,-needed_library -Wl,/usr/lib/libfmt.so",
          "-Wl,-reexport_library /usr/lib/libutf8proc.so.3", "-weak_library /usr/lib/libc++.dylib"],
         ["curl", "fmt", "utf8proc"], "-lc++"),
        ("the frameworks every 10.15 has, which nothing at hand exports",
         ["-framework CoreFoundation", "-Wl,-weak_framework,Security", "-Xlinker -needed_framework -Xlinker IOKit",
          "-weak_framework SystemConfiguration", "-Wl,-reexport_framework,Foundation,-lazy_framework,CoreServices"], [], ""),
        ("the platform, no later than the deployment target",
         ["-arch x86_64 -mmacosx-version-min=10.15 -mmacos-version-min=10.14 -target x86_64-apple-macos10.15",
          "-Wl,-platform_version,macos,10.15,11.0 -Wl,-macos_version_min,10.14 -Xlinker -arch -Xlinker x86_64",
          "-isysroot /SDK -Wl,-syslibroot,/SDK"], [], ""),
        ("layout the toolchain's linker does alike",
         ["-Wl,-dead_strip,-rpath,@loader_path -Xlinker -headerpad_max_install_names", "-Wl,-stack_size -Wl,0x1000000"], [],
         "-Wl,-dead_strip -Wl,-rpath,@loader_path -Wl,-headerpad_max_install_names -Wl,-stack_size,0x1000000"),
        ("layout that changes no symbol", ["-Wl,-pie,-bind_at_load,-x,-no_uuid -rdynamic -Wl,-undefined,error"], [], ""),
        ("compile options at link", ["-O2 -g -DNDEBUG -fPIC -Wall -I/p/src -isystem /usr/include -w"], [], "-O2 -g -DNDEBUG -fPIC -Wall"),
        ("library folders: the tree's", ["-L/p/lib -L /usr/lib -Wl,-L,/b/lib -F/p/fw -Wl,-F/Library/Frameworks"], [],
         "-L/p/lib -L/b/lib -F/p/fw"),
    ]
    REFUSED = [
        (["-lrt"], "the library rt (-lrt), which neither"),
        (["-Wl,-weak-lrt"], "the library rt (-Wl,-weak-lrt), which"),
        (["-Xlinker -needed-lrt"], "the library rt (-Xlinker -needed-lrt), which"),
        (["-Wl,-reexport-lssl"], "the library ssl"),
        (["-Wl,-lazy-lz"], "the library z"),
        (["-Wl,-weak_library,/usr/lib/x86_64-linux-gnu/libssl.so"], "the library ssl"),
        (["-weak_library /usr/lib/libz.so"], "the library z"),
        (["-Wl,-l,resolv"], "the library resolv (-Wl,-l,resolv)"),
        (["-Xlinker -l", "-Xlinker resolv"], "the library resolv (-Xlinker -l -Xlinker resolv)"),
        (["-Wl,-weak_library", "/p/prebuilt.a"], "/p/prebuilt.a (-Wl,-weak_library /p/prebuilt.a), which the check cannot link yet"),
        (["-framework Sparkle"], "the framework Sparkle (-framework Sparkle), which is not among"),
        (["-Wl,-needed_framework,Sparkle"], "the framework Sparkle"),
        (["-fuse-ld=lld"], "the link option -fuse-ld=lld, which chooses a linker other than Apple's"),
        (["--ld-path=/usr/bin/ld.lld"], "the link option --ld-path=/usr/bin/ld.lld, which chooses a linker"),
        (["-static"], "the link option -static, which a Mac cannot link with"),
        (["-Wl,-static"], "the linker option -static (in -Wl,-static), which a Mac cannot link with"),
        (["-Wl,-rpath-link,/x"], "the linker option -rpath-link (in -Wl,-rpath-link,/x), which Apple's linker does not have"),
        (["-Wl,-z,relro"], "the linker option -z (in -Wl,-z,relro), which Apple's linker does not have"),
        (["-Wl,-znow"], "the linker option -znow"),
        (["-Wl,--as-needed"], "the linker option --as-needed"),
        (["-Wl,-soname,x"], "the linker option -soname"),
        (["-mmacosx-version-min=11.0"], "-mmacosx-version-min=11.0 (at link), a minimum macOS later than the deployment target 10.15"),
        (["-Wl,-macos_version_min,11.0"], "-macos_version_min 11.0 (in -Wl,-macos_version_min,11.0) (at link), a minimum"),
        (["-Wl,-platform_version,macos,11.0,11.0"], "-platform_version macos 11.0 11.0 (in"),
        (["-Xlinker -platform_version -Xlinker ios -Xlinker 14 -Xlinker 14"], "the linker option -platform_version ios"),
        (["-target x86_64-apple-macos11.0"], "-target x86_64-apple-macos11.0 (at link), a minimum macOS later"),
        (["-arch arm64"], "-arch arm64 (at link), which links for another architecture"),
        (["--coverage"], "the link option --coverage, which the check cannot link yet"),
        (["-Wl,-sectcreate,__TEXT,__info_plist,/p/Info.plist"], "the linker option -sectcreate (in"),
        (["-Xlinker", "-sectcreate"], "the linker option -sectcreate (in -Xlinker -sectcreate), which the check cannot link yet"),
        (["-Wl,-force_load,/b/libhx_gui.a"], "the linker option -force_load"),
        (["-Wl,-undefined,dynamic_lookup"], "the check cannot judge the linker option -undefined dynamic_lookup"),
        (["-Wl,-exported_symbols_list,/p/x"], "the check cannot judge the linker option -exported_symbols_list"),
        (["-Wl,-rpath"], "the check cannot judge the linker option -rpath (in -Wl,-rpath) without its value"),
        (["-nostdlib"], "the check cannot judge -nostdlib yet"),
        (["-Xclang -foo"], "the check cannot judge -Xclang -foo yet"),
        (["-fsanitize=address"], "the check cannot judge -fsanitize=address yet"),
        (["/p/extra.o"], "the check cannot judge /p/extra.o yet"),
    ]

    def test_each_family_is_read_as_it_acts_on_a_mac(self):
        for family, flags, stubs, linked in self.FAMILIES:
            with self.subTest(family):
                words, found, refused = self.link(*flags)
                self.assertEqual((refused, found), ([], stubs))
                # Options go before the objects, libraries and library folders after them.
                before, after = words[2:words.index("-O0")], words[words.index("/w/exe") + 1:]
                self.assertEqual(" ".join(before if family.startswith(("layout", "compile")) else after), linked)
                self.assertEqual(after if family.startswith(("layout", "compile")) else before, [])

    def test_a_library_a_framework_or_an_option_a_mac_would_not_link_is_refused_by_name(self):
        for flags, expected in self.REFUSED:
            with self.subTest(flags):
                _, _, refused = self.link(*flags)
                self.assertEqual(len(refused), 1, refused)
                self.assertTrue(refused[0].startswith(expected), refused)


# What CMake's rules, a launcher or a step add to the commands it runs; linker options among the
# compile options; -Xarch_host, the minimum that holds, response files and the refusals' words.
class CommandsRunTest(unittest.TestCase):
    COMMANDS = [
        ("/w/cxx -DA -o a.o -c /p/a.cpp", "/w/cxx -DA -o a.o -c /p/a.cpp", []),
        ("/usr/bin/ccache /w/cxx -DA -c /p/a.cpp", "/w/cxx -DA -c /p/a.cpp", []),
        (": && /w/cxx a.o -o exe -lm && :", "/w/cxx a.o -o exe -lm", []),
        ("/p/wrap.sh -O0 /w/cxx -c /p/a.cpp", "/w/cxx -c /p/a.cpp", ["the launcher /p/wrap.sh -O0, which may change"]),
        ("/usr/bin/cmake -E __run_co_compile --tidy=clang-tidy -- /w/cxx -c /p/a.cpp", "/w/cxx -c /p/a.cpp",
         ["the launcher /usr/bin/cmake -E __run_co_compile --tidy=clang-tidy --, which may change"]),
        # CMake's links of the executable's other names pass; what may change the executable does not.
        (": && /w/cxx a.o -o exe && cd /b && /usr/bin/cmake -E create_symlink exe /b/exe2 && cd /b && strip exe",
         "/w/cxx a.o -o exe", ["the step strip exe, which CMake runs with it"]),
        ("/w/cxx a.o -o exe $(pkg-config --libs x)", "/w/cxx a.o -o exe pkg-config --libs x",
         ["the check cannot judge $, which the shell reads", "the check cannot judge (, which", "the check cannot judge ), which"]),
        ("/usr/bin/ld a.o -o exe", "", ["/usr/bin/ld a.o -o exe, which runs no compiler that CMake was given"]),
    ]

    def test_the_command_from_the_compiler_on_and_what_comes_with_it_refused(self):
        for given, words, refused in self.COMMANDS:
            with self.subTest(given):
                found, why = options.command(given, {"/w/cxx"})
                self.assertEqual(" ".join(found), words)
                self.assertEqual(len(why), len(refused), why)
                for r, expected in zip(why, refused):
                    self.assertTrue(r.startswith(expected), why)

    def link(self, command, objects=("/b/CMakeFiles/exe.dir/main.o",)):
        words, refused = options.command(command, {"/w/cxx"})
        fragments, unnamed = options.link_fragments(words[1:], "/b", list(objects), "/b/bin/exe")
        linked, stubs, more = compile.link_command(fragments, "/b", ["/p", "/b"], {"/b/libhx.a": "/w/libhx.a"},
                                                   [Path("/w/main.o")], "/w/exe", "x86_64-macos.11.0")
        return " ".join(linked), refused + unnamed + more

    def test_every_word_of_cmakes_link_meets_the_table(self):
        # CMake's Mac link flags (CMAKE_CXX_LINK_FLAGS), its objects and archives, and what a rule adds.
        base = ": && /w/cxx -O3 -Wl,-search_paths_first -Wl,-headerpad_max_install_names CMakeFiles/exe.dir/main.o -o bin/exe libhx.a"
        self.assertEqual(self.link(base + " && :"), ("-target x86_64-macos.11.0 -O3 -Wl,-search_paths_first "
                                                     "-Wl,-headerpad_max_install_names -O0 /w/main.o -o /w/exe /w/libhx.a", []))
        for command, expected in [
                (base + " -lrt && :", "the library rt (-lrt), which neither"),
                (": && /w/cxx -O3 -lstdc++fs CMakeFiles/exe.dir/main.o -o bin/exe libhx.a && :", "the library stdc++fs"),
                (": && /p/ld-wrap /w/cxx CMakeFiles/exe.dir/main.o -o bin/exe && :", "the launcher /p/ld-wrap"),
                (base + " /p/extra.o && :", "/p/extra.o, which the check cannot link yet"),
                (": && /w/cxx -o bin/exe libhx.a && :", "/b/CMakeFiles/exe.dir/main.o")]:
            with self.subTest(command):
                _, refused = self.link(command)
                self.assertEqual(len(refused), 1, refused)
                self.assertTrue(refused[0].startswith(expected), refused)

    def test_a_source_compiled_through_a_launcher_that_may_change_its_command_is_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            build = fake_build(Path(tmp), {"exe": ("EXECUTABLE", ["main.cpp", "wrapped.cpp"], [])})
            b = compile.Build("Release", build, "exe")
            self.assertEqual([(u.source, len(u.refused)) for u in b.units], [("main.cpp", 0), ("wrapped.cpp", 1)])
            self.assertTrue(b.units[1].refused[0].startswith("the launcher /p/wrap.sh, which may change"), b.units[1].refused)

    # Apple's driver fails a linker option in a compile only where its warning is an error.
    LINKER_AT_COMPILE = [
        ("-Werror", True), ("", False), ("-Werror -Wno-error", False), ("-Wno-error -Werror", True),
        ("-Werror -Wno-unused-command-line-argument", False), ("-Wno-unused-command-line-argument -Werror", False),
        ("-Werror -Wno-error=unused-command-line-argument", False),
        ("-Werror -Wno-error=unused-command-line-argument -Wunused-command-line-argument", True),
        ("-Werror=unused-command-line-argument", True), ("-Werror=unused-command-line-argument -Wno-error", True),
        ("-Werror -w", False), ("-Werror -Qunused-arguments", False), ("-Werror -Wno-everything", False),
        ("-Werror -Xclang -Wno-unused-command-line-argument", True), ("-Xarch_host -Werror", True),
        ("-Wp,-Werror", False),
    ]

    def test_a_linker_option_in_a_compile_fails_where_apples_driver_fails_it(self):
        for warnings, fails in self.LINKER_AT_COMPILE:
            for option in ("-Wl,-dead_strip", "-Xlinker -dead_strip", "-lrt", "-framework IOKit"):
                with self.subTest(warnings=warnings, option=option):
                    words, refused = read_compile(f"{warnings} {option}")
                    self.assertNotIn(option, words)
                    self.assertEqual([r.split(",  ")[0][:len(option)] for r in refused], [option] if fails else [])
        self.assertIn("give it to the link", read_compile("-Werror -Wl,-dead_strip")[1][0])

    COMPILE = [
        ("-Xarch_host -DZ -Xarch_host -w -Xarch_device -DY", "-DZ", []),
        ("-mmacosx-version-min=11.0 -mmacosx-version-min=10.15", "-mmacosx-version-min=10.15", []),
        ("-mmacosx-version-min=10.15 -mmacos-version-min=11.0", "-mmacosx-version-min=11.0",
         ["-mmacos-version-min=11.0, a minimum macOS later than the deployment target 10.15"]),
        ("-include-pch x.pch", "", ["-include-pch x.pch, a precompiled header, which the check cannot build yet: include"]),
        ("-Xarch_x86_64 -Xclang -Wno-foo", "-Wno-foo", ["-Xarch_x86_64 -Xclang, an option that takes a value, which -Xarch_"]),
        ("-Xarch_x86_64 -include -Xarch_x86_64 -DA", "-DA", ["-Xarch_x86_64 -include, an option that takes a value"]),
        ("@flags.rsp", "", ["@flags.rsp, a response file, which the check does not read: give its options to CMake"]),
    ]
    LINK = [
        (["-Xarch_host -lrt"], "the library rt (-lrt)"),
        (["-lz"], "the library z (-lz), which every macOS SDK has but the check cannot link yet: it has no stand-in"),
        (["-Wl,-weak-liconv"], "the library iconv (-Wl,-weak-liconv), which every macOS SDK has"),
        (["-mmacosx-version-min=10.15 -mmacos-version-min=11.0"], "-mmacos-version-min=11.0 (at link), a minimum macOS later"),
        (["-Xarch_x86_64 -framework"], "-Xarch_x86_64 -framework, an option that takes a value"),
        (["@link.rsp"], "@link.rsp, a response file, which the check does not read"),
    ]

    def test_the_driver_read_as_a_mac_runs_it_and_refusals_that_say_what_to_do(self):
        for given, words, refused in self.COMPILE:
            with self.subTest(given):
                found, why = read_compile(given)
                self.assertEqual(found, words)
                self.assertEqual(len(why), len(refused), why)
                for r, expected in zip(why, refused):
                    self.assertTrue(r.startswith(expected), why)
        self.assertEqual(compile.platform("-arch x86_64 -mmacosx-version-min=10.15 -mmacos-version-min=10.14".split()),
                         (["x86_64"], ["10.14"]))
        self.assertEqual(LinkTest().link("-mmacosx-version-min=11.0 -mmacos-version-min=10.15")[2], [])
        for flags, expected in self.LINK:
            with self.subTest(flags):
                refused = LinkTest().link(*flags)[2]
                self.assertEqual(len(refused), 1, refused)
                self.assertTrue(refused[0].startswith(expected), refused)


class CurlFloorTest(unittest.TestCase):
    PAGES = {
        "libcurl-symbols": ".TH libcurl-symbols 3\n.IP CURLOPT_OLD\nIntroduced in 7.1\n"
                           ".IP CURLOPT_AT_FLOOR\nIntroduced in 7.85.0\nDeprecated since 7.86.0\n"
                           ".IP CURLWS_NEW\nIntroduced in 7.86.0\n.IP CURL_NEW_HELPER\nIntroduced in 7.87.0\n"
                           ".IP CURLOPT_NEW\nIntroduced in 7.87.0\n",
        "curl_always": ".SH AVAILABILITY\nAlways\n.SH RETURN VALUE\nAdded in 7.99.0\n",
        "curl_old": ".SH AVAILABILITY\nThis function was added in libcurl 7.12.0\n",
        "curl_new": ".SH AVAILABILITY\nAdded in 7.86.0.\n",
        "curl_stable_later": ".SH AVAILABILITY\nAdded in 7.84.0. Officially supported since 7.87.0.\n",
    }

    HEADERS = {
        "curl.h": "#define LIBCURL_VERSION_NUM 0x075801\n#define CURLWS_NEW (1<<0)\n#define CURL_NEW_HELPER(x) x\n"
                  "#define curl_old_macro(x) CURL_NEW_HELPER(x)\nenum { CURLOPT_OLD, CURLOPT_AT_FLOOR, CURLOPT_NEW };\n"
                  "int curl_new(void);\n",
        "curlver.h": "#define LIBCURL_VERSION \"7.88.1\"\n#define LIBCURL_VERSION_NUM 0x075801\n",
        "easy.h": "",
    }

    def test_shows_the_floor_and_takes_away_exactly_the_names_after_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            man, inc, out = Path(tmp, "man"), Path(tmp, "inc"), Path(tmp, "out")
            man.mkdir()
            inc.mkdir()
            for name, text in self.PAGES.items():
                with gzip.open(man / f"{name}.3.gz", "wt") as page:
                    page.write(text)
            for name, text in self.HEADERS.items():
                (inc / name).write_text(text)
            curlfloor.main("7.85", str(inc), str(man), str(out))
            header = (out / "curl-floor.h").read_text()
            taken = sorted(l.split()[:4] for l in header.splitlines() if l.startswith(("#pragma GCC poison", "#undef")))
            # A macro goes; one that an older macro still uses, and any other name, is poisoned.
            self.assertEqual(taken, [["#pragma", "GCC", "poison", "CURLOPT_NEW"], ["#pragma", "GCC", "poison", "CURL_NEW_HELPER"],
                                     ["#pragma", "GCC", "poison", "curl_new"], ["#pragma", "GCC", "poison", "curl_stable_later"],
                                     ["#undef", "CURLWS_NEW", "/*", "libcurl"]])
            self.assertEqual((out / "curl/easy.h").resolve(), (inc / "easy.h").resolve())
            # What a source sees, by the cross compiler's preprocessor (clang's: GCC's does not expand a
            # poisoned macro).
            probe = ('#include <curl/curl.h>\nLIBCURL_VERSION LIBCURL_VERSION_NUM\n'
                     '#if LIBCURL_VERSION_NUM >= 0x075700\nnewer\n#endif\n#ifdef CURLWS_NEW\nws\n#endif\n'
                     'curl_old_macro(1)\n')
            seen = subprocess.run(["clang", "-E", "-P", "-x", "c", "-I", str(out), "-"], input=probe, capture_output=True, text=True)
            self.assertEqual(seen.returncode, 0, seen.stderr)
            self.assertEqual(seen.stdout.split()[-3:], ['"7.85.0"', "0x075500", "1"])
            used = subprocess.run(["clang", "-E", "-P", "-x", "c", "-I", str(out), "-"], input="#include <curl/curl.h>\nint x = curl_new();\n",
                                  capture_output=True, text=True)
            self.assertIn("poisoned", used.stderr)


# What the tree's code or options do to the availability markings and diagnostics, and libcurl's
# headers included first.
def preprocess(root, source, *args):
    """The host clang's -E -dD of SOURCE (in ROOT/src), with ROOT/sdk as a system folder."""
    return subprocess.run(["clang", "-E", "-dD", "-x", "c++", "-isystem", str(root / "sdk"), *args, str(root / "src" / source)],
                          cwd=root, capture_output=True, text=True, check=True).stdout


class PreprocessedTest(unittest.TestCase):
    SDK = {
        "Availability.h": "#ifndef AVAILABILITY_H\n#define AVAILABILITY_H\n"
                          "#ifndef __has_feature\n#define __has_feature(x) 0\n#endif\n"
                          "#if __has_feature(attribute_availability_with_message)\n"
                          "#define __API_AVAILABLE(...) __attribute__((availability(__VA_ARGS__)))\n"
                          "#else\n#define __API_AVAILABLE(...)\n#endif\n#endif\n",
        # A header of this machine's that leaves the diagnostics lowered for what follows.
        "leaky.h": '#pragma clang diagnostic ignored "-Wunguarded-availability"\n',
    }
    TREE = {
        "force.h": "#undef __has_feature\n",
        "vendored.h": "#pragma GCC system_header\nint vendored;\n",
        "pragma.h": '_Pragma("GCC system_header")\nint pragma;\n',
        "plain.h": "int plain;\n",
    }
    # Source, options, the finding (its start), or None.
    CASES = [
        ("#define _LIBCPP_DISABLE_AVAILABILITY\n#include <Availability.h>\n", [],
         "src/a.cpp:1: #define _LIBCPP_DISABLE_AVAILABILITY, a reserved name"),
        ("#include <Availability.h>\n", ["-include", "src/force.h"], "src/force.h:1: #undef __has_feature, a reserved name"),
        ("#include <Availability.h>\n", ["-U__has_feature"], "the availability markings are off: __API_AVAILABLE is "
                                                            "#define __API_AVAILABLE(...) at the end"),
        ('#include "vendored.h"\n', [], "src/vendored.h:2: the tree's file is compiled as a system header"),
        ('#include "pragma.h"\n', [], "src/pragma.h:2: the tree's file is compiled as a system header"),
        ('#include <Availability.h>\n#pragma clang diagnostic ignored "-Wunguarded-availability-new"\n', [],
         'src/a.cpp:2: #pragma clang diagnostic ignored "-Wunguarded-availability-new" lowers'),
        ('#define QUIET(x) _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \\"-Weverything\\"") x '
         '_Pragma("clang diagnostic pop")\n\nQUIET(int f();)\n', [], 'src/a.cpp:3: #pragma clang diagnostic ignored "-Weverything"'),
        ('#pragma GCC diagnostic warning "-Wpartial-availability"\n', [], "src/a.cpp:1: #pragma GCC diagnostic warning"),
        ('int x;\n# 7 "elsewhere.h" 3\nint y;\n', [], "src/a.cpp:2: a line marker makes what follows a system header"),
        ("#include <leaky.h>\nint y;\n", [], "src/a.cpp:2: compiled with the availability errors lowered by #pragma clang"),
        ('int x;\n  /* */ # 1 "/usr/include/stdio.h" 1 3\nint y;\n', [], "src/a.cpp:2: a line marker written in the code"),
        # What passes: an allowed reserved name, other diagnostics, balanced push and pop, the
        # machine's own system headers.
        ('#define _GNU_SOURCE\n#include <Availability.h>\n#pragma clang diagnostic push\n'
         '#pragma clang diagnostic ignored "-Wunused"\n#pragma clang diagnostic pop\n#include "plain.h"\n', ["-D_DARWIN_C_SOURCE"], None),
    ]

    def test_markings_and_diagnostics_stay_on_for_the_tree_whatever_switched_them_off(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            for folder, files in (("sdk", self.SDK), ("src", self.TREE)):
                (root / folder).mkdir()
                for name, text in files.items():
                    (root / folder / name).write_text(text)
            (root / "src/marking.cpp").write_text("#include <Availability.h>\n")
            reference = preprocessed.marking_macros(preprocessed.Reader(tmp, [tmp + "/src"]).read(preprocess(root, "marking.cpp")))
            self.assertIn("availability", reference["__API_AVAILABLE"][0])
            for source, args, expected in self.CASES:
                with self.subTest(source=source, args=args):
                    (root / "src/a.cpp").write_text(source)
                    # The tree is its folder src; its root holds nothing else.
                    found = preprocessed.judge(preprocess(root, "a.cpp", *args), tmp, [tmp + "/src"], reference)
                    found = [f.replace(tmp + "/", "") for f in found]
                    if expected is None:
                        self.assertEqual(found, [])
                    else:
                        self.assertTrue(any(("src/" + f).startswith(expected) or f.startswith(expected) for f in found), found)

    def test_a_reserved_name_is_defined_or_undefined_only_from_the_allowed_list(self):
        for given, refused in [("-D_LIBCXXABI_BUILDING_LIBRARY", True), ("-U__has_feature", True), ("-U __has_attribute", True),
                               ("-Wp,-D__MAC_OS_X_VERSION_MIN_REQUIRED=110000", True), ("--define-macro=_LIBCPP_X(a)=a", True),
                               ("-D_GNU_SOURCE -U_FORTIFY_SOURCE -D__STDC_FORMAT_MACROS=1 -DHX_X -D_x", False)]:
            with self.subTest(given):
                words, found = read_compile(given)
                self.assertEqual(bool(found), refused, found)
                self.assertTrue(all("a reserved name the check does not know" in f for f in found), found)
                self.assertEqual(words, "" if refused else given)

    def test_preprocessing_is_the_compile_command_and_the_marking_source_leaves_out_forced_includes(self):
        words = "zig c++ -Ifoo -include /p/f.h -O3 -g -o /o/a.o -c /p/a.cpp".split()
        self.assertEqual(compile.preprocess_words(words, "/w/1.i"), "zig c++ -Ifoo -include /p/f.h -O3 -g -E -dD -o /w/1.i /p/a.cpp".split())
        self.assertEqual(compile.preprocess_words(words, "/w/2.i", "/w/m.cpp"), "zig c++ -Ifoo -O3 -g -E -dD -o /w/2.i /w/m.cpp".split())
        debug = compile.preprocess_words("zig c++ -Ifoo -O2 -o /o/b.o -c /p/a.cpp".split(), "/w/3.i")
        same = {"-O1": "-O1", "-O2": "-O1", "-O3": "-O1"}
        self.assertEqual(compile.preprocess_key(compile.preprocess_words(words[:3] + words[5:], "/w/1.i"), same),
                         compile.preprocess_key(debug, same))


class CurlFirstTest(unittest.TestCase):
    # libcurl's sub-headers read curl.h, which reads them back; a later name they declare or use
    # itself is taken away only once all of libcurl is read.
    HEADERS = {
        "curl.h": '#ifndef CURLINC_CURL_H\n#define CURLINC_CURL_H\n#include "curlver.h"\n#define CURL_NEW(v) int\n'
                  'typedef int CURL;\n#include "multi.h"\n#include "urlapi.h"\n#endif\n',
        "curlver.h": "#define LIBCURL_VERSION_NUM 0x075801\n",
        "multi.h": '#ifndef CURLINC_MULTI_H\n#define CURLINC_MULTI_H\n#include "curl.h"\nCURL_NEW(7.8.5) curl_multi_old(CURL *);\n#endif\n',
        "urlapi.h": '#ifndef CURLINC_URLAPI_H\n#define CURLINC_URLAPI_H\n#include "curl.h"\n'
                    "typedef enum { CURLUE_OLD, CURLUE_NEW } CURLUcode;\n#endif\n",
        "easy.h": "",
    }
    PAGES = {"libcurl-symbols": ".IP CURLUE_OLD\nIntroduced in 7.62.0\n.IP CURLUE_NEW\nIntroduced in 7.88.0\n"
                                ".IP CURL_NEW\nIntroduced in 7.87.0\n"}

    def test_each_header_compiles_first_and_later_names_are_caught_after_all_of_libcurl(self):
        with tempfile.TemporaryDirectory() as tmp:
            man, inc, out = Path(tmp, "man"), Path(tmp, "inc"), Path(tmp, "out")
            man.mkdir()
            inc.mkdir()
            for name, text in self.PAGES.items():
                with gzip.open(man / f"{name}.3.gz", "wt") as page:
                    page.write(text)
            for name, text in self.HEADERS.items():
                (inc / name).write_text(text)
            curlfloor.main("7.85", str(inc), str(man), str(out))
            for first in ("urlapi.h", "multi.h", "curl.h"):
                for use, fails in (("CURLUE_OLD", False), ("CURLUE_NEW", True)):
                    with self.subTest(first=first, use=use):
                        probe = f"#include <curl/{first}>\n#include <curl/curl.h>\nint x = {use}; int v = LIBCURL_VERSION_NUM;\n"
                        seen = subprocess.run(["clang", "-fsyntax-only", "-x", "c", "-isystem", str(out), "-"], input=probe,
                                              capture_output=True, text=True)
                        self.assertEqual(seen.returncode != 0, fails, seen.stderr)
                        self.assertEqual("poisoned" in seen.stderr, fails, seen.stderr)


# What a trial build got past: the processor's instruction sets, names the markings use, a
# diagnostic group, libcurl's floor as CMake runs it and its later exports, a line marker that is
# only a comment or a literal.
class ProcessorTest(unittest.TestCase):
    def test_only_what_every_mac_running_the_target_has(self):
        for given, passes in [("-march=haswell", False), ("-march=x86-64-v3", False), ("-mcpu=native", False),
                              ("-mavx2", False), ("-mfma", False), ("-mbmi2", False), ("-mavx512f", False),
                              ("-Xarch_x86_64 -march=skylake", False),
                              ("-march=ivybridge -march=x86-64 -march=core2 -mcpu=sandybridge -mtune=skylake -mavx "
                               "-msse4.2 -mpopcnt -maes -mpclmul -mf16c -mrdrnd -mno-avx2", True)]:
            with self.subTest(given):
                words, refused = read_compile(given)
                self.assertEqual((words, refused) if passes else words, (given, []) if passes else "")
                if not passes:
                    self.assertEqual(len(refused), 1, refused)
                    self.assertIn("not every Mac running macOS 10.15 has", refused[0])
                    self.assertIn("-march=ivybridge or older", refused[0])


class MarkingNamesTest(unittest.TestCase):
    SDK = {"Availability.h": "#define __API_AVAILABLE_PLATFORM_macos(x) macos,introduced=x\n"
                             "#define __API_AVAILABLE(x) __attribute__((availability(__API_AVAILABLE_PLATFORM_##x)))\n"
                             '#define __API_MSG(m) __attribute__((deprecated("macos " m 10.5.MAC)))\n'}
    # Source, options, the finding (its start), or None.
    CASES = [
        ("#define macos driverkit\n#include <Availability.h>\n", [], "a.cpp:1: #define macos, a name that the "
         "availability markings use (__API_AVAILABLE_PLATFORM_macos)"),
        ("#include <Availability.h>\n", ["-Dmacos=driverkit"], "-Dmacos (the compile command): #define macos, a name"),
        ("#include <Availability.h>\n#undef introduced\n", [], "a.cpp:2: #undef introduced, a name"),
        ('#include <Availability.h>\n#pragma clang diagnostic ignored "-Wavailability"\n', [],
         'a.cpp:2: #pragma clang diagnostic ignored "-Wavailability" lowers'),
        # A parameter's name, a word of a string or of a number, another name: none is the markings'.
        ("#include <Availability.h>\n#define x 1\n#define m 2\n#define MAC 3\n#define macos_version 4\n", ["-Dm=5"], None),
        # A line that looks like a line marker in a comment or a literal.
        ('/* a comment\n#1 shows no line marker\n*/\nconst char* r = R"x(\n#1 in a raw string\n)x";\n'
         'const char* s = "\\\n#1"; // and \\\n# 1 "x" 1 3\nint n = 1\'000;\nchar c = \'"\';\n', [], None),
    ]

    def test_the_names_the_markings_use_and_their_diagnostics_stay_the_sdks(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            for folder, files in (("sdk", self.SDK), ("src", {})):
                (root / folder).mkdir()
                for name, text in files.items():
                    (root / folder / name).write_text(text)
            (root / "src/marking.cpp").write_text("#include <Availability.h>\n")
            references = {}
            for source, args, expected in self.CASES:
                with self.subTest(source=source, args=args):
                    (root / "src/a.cpp").write_text(source)
                    if tuple(args) not in references:
                        reader = preprocessed.Reader(tmp, [tmp + "/src"]).read(preprocess(root, "marking.cpp", *args))
                        references[tuple(args)] = preprocessed.marking_macros(reader)
                    reference = references[tuple(args)]
                    found = [f.replace(tmp + "/", "") for f in
                             preprocessed.judge(preprocess(root, "a.cpp", *args), tmp, [tmp + "/src"], reference)]
                    if expected is None:
                        self.assertEqual(found, [])
                    else:
                        self.assertTrue(any(f.startswith(expected) for f in found), found)


class CurlFloorRunTest(unittest.TestCase):
    def trace(self, root, *calls):
        path = root / "trace.json"
        path.write_text("".join(json.dumps({"args": args, "cmd": cmd, "file": file, "line": line}) + "\n"
                                for cmd, args, file, line in calls))
        return str(path)

    def test_the_floor_is_what_the_configure_runs_one_version_or_it_fails_by_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            # CMake's own run: a bracket comment and a dead branch ask for nothing; a function does.
            (root / "CMakeLists.txt").write_text(
                "cmake_minimum_required(VERSION 3.20)\nproject(t NONE)\n#[[ find_package(CURL 8.5 REQUIRED) ]]\n"
                "if(FALSE)\n  find_package(CURL 8.5 REQUIRED)\nendif()\nfunction(need v)\n  find_package(CURL ${v})\n"
                "endfunction()\nneed(7.85)\n")
            trace = root / "run.json"
            subprocess.run(["cmake", "-S", tmp, "-B", str(root / "b"), "--trace-expand", "--trace-format=json-v1",
                            f"--trace-redirect={trace}"], capture_output=True, check=True)
            self.assertEqual(curlfloor.floor_of(str(trace), tmp), "7.85")
            cmakes = "/usr/share/cmake/Modules/FindCURL.cmake"
            for calls, expected in [
                    ([("find_package", ["CURL", "7.85", "REQUIRED"], f"{tmp}/CMakeLists.txt", 46),
                      ("find_package", ["CURL", "QUIET", "NO_MODULE"], cmakes, 68),
                      ("find_package", ["CURL", "REQUIRED"], f"{tmp}/sub/CMakeLists.txt", 2)], "7.85"),
                    ([("find_package", ["CURL", "7.85", "REQUIRED"], f"{tmp}/CMakeLists.txt", 46),
                      ("FIND_PACKAGE", ["CURL", "7.80...8", "REQUIRED"], f"{tmp}/sub/CMakeLists.txt", 2)],
                     "more than one oldest libcurl (find_package(CURL <version> REQUIRED) as it runs: CMakeLists.txt:46 "
                     "(7.85), sub/CMakeLists.txt:2 (7.80))"),
                    ([("find_package", ["CURL", "REQUIRED"], f"{tmp}/CMakeLists.txt", 46),
                      ("find_package", ["CURL", "8.5"], cmakes, 68)], "no oldest libcurl")]:
                with self.subTest(expected):
                    path = self.trace(root, *calls)
                    if expected[0].isdigit():
                        self.assertEqual(curlfloor.floor_of(path, tmp), expected)
                    else:
                        with self.assertRaises(SystemExit) as e:
                            curlfloor.floor_of(path, tmp)
                        self.assertIn(expected, str(e.exception))

    def test_the_names_after_the_floor_that_the_stub_leaves_out(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in CurlFloorTest.PAGES.items():
                with gzip.open(Path(tmp, f"{name}.3.gz"), "wt") as page:
                    page.write(text)
            self.assertEqual(curlfloor.later_names("7.85", tmp), {
                "CURLWS_NEW": "7.86.0", "CURL_NEW_HELPER": "7.87.0", "CURLOPT_NEW": "7.87.0", "curl_new": "7.86.0",
                "curl_stable_later": "7.87.0"})


def macho(defined=(), strong=(), weak=()):
    """A Mach-O 64 object that defines DEFINED and references STRONG and WEAK (weakly)."""
    names = [(n, 0x0F, 0, 1) for n in defined] + [(n, 0x01, 0, 0) for n in strong] + [(n, 0x01, 0x40, 0) for n in weak]
    strings, entries = b"\0", b""
    for name, ntype, desc, value in names:
        entries += struct.pack("<IBBHQ", len(strings), ntype, 1 if value else 0, desc, value)
        strings += name.encode() + b"\0"
    symoff = 32 + 24
    return (struct.pack("<IiiIIIII", 0xFEEDFACF, 0x01000007, 3, 1, 1, 24, 0, 0)
            + struct.pack("<IIIIII", 2, 24, symoff, len(names), symoff + len(entries), len(strings)) + entries + strings)


def archive(*objects):
    """A BSD archive of (name, bytes), names stored after the header as Darwin's ar does."""
    out = b"!<arch>\n"
    for name, data in objects:
        body = name.encode() + data
        out += f"#1/{len(name):<13}{0:<12}{0:<6}{0:<6}{644:<8}{len(body):<10}`\n".encode() + body + b"\n" * (len(body) & 1)
    return out


class ImportsTest(unittest.TestCase):
    # What the SDK's headers mark as later than 10.15, as clang's AST dump shows it.
    DUMP = """TranslationUnitDecl 0x1 <<invalid sloc>> <invalid sloc>
|-LinkageSpecDecl 0x2 <a.h:1:1> col:1 implicit C
| |-FunctionDecl 0x3 <line:2:1, col:9> col:9 preadv 'ssize_t (int, const struct iovec *, int, off_t)'
| | |-ParmVarDecl 0x4 <col:16> col:19 'int'
| | |-AvailabilityAttr 0x5 <col:43, col:84> macos 11.0 0 0 "" "" 0
| | `-AvailabilityAttr 0x6 <col:43, col:84> ios 14.0 0 0 "" "" 0
| |-FunctionDecl 0x7 <line:3:1, col:9> col:9 read 'ssize_t (int, void *, size_t)'
| | `-AvailabilityAttr 0x8 <col:43, col:84> macos 10.0 0 0 "" "" 0
| `-FunctionDecl 0x9 <line:4:1, col:9> col:9 used fopen 'FILE *(const char *, const char *)'
|   |-AvailabilityAttr 0xa <col:43, col:84> Inherited macos 12.0 0 0 "" "" 0
|   `-AsmLabelAttr 0xb <col:47> "_fopen$DARWIN_EXTSN" IsLiteralLabel
`-NamespaceDecl 0xc <line:5:1> col:11 std
  `-NamespaceDecl 0xd <col:55> col:31 __1 inline
    |-FunctionDecl 0xe <line:6:1> col:6 __libcpp_atomic_wait 'void (const volatile void *, long long)'
    | |-ParmVarDecl 0xf <col:1> col:2 'const volatile void *'
    | `-AvailabilityAttr 0x10 <col:1> macos 11.0 0 0 "" "" 0
    |-ClassTemplateDecl 0x11 <line:7:1> col:8 __atomic_base
    | `-CXXRecordDecl 0x12 <col:1> col:8 struct __atomic_base definition
    |   |-CXXRecordDecl 0x13 <col:1> col:8 implicit struct __atomic_base
    |   `-CXXMethodDecl 0x14 <line:8:1> col:6 wait 'void (_Tp, memory_order) const noexcept'
    |     |-CompoundStmt 0x15 <col:1>
    |     | `-DeclStmt 0x16 <col:1>
    |     |   `-VarDecl 0x17 <col:1> col:2 local 'int'
    |     `-AvailabilityAttr 0x18 <col:1> macos 11.0 0 0 "" "" 0
    `-CXXRecordDecl 0x19 <line:9:1> col:7 class latch definition
      |-AvailabilityAttr 0x1a <col:1> macos 11.0 0 0 "" "" 0
      |-CXXRecordDecl 0x1b <col:1> col:7 implicit class latch
      `-CXXMethodDecl 0x1c <line:10:1> col:6 count_down 'void (ptrdiff_t)'
"""

    def test_markings_read_from_the_dump(self):
        found = imports.introduced(self.DUMP.splitlines(), "10.15")
        self.assertEqual(found["c"], {"_preadv": "11.0", "_fopen$DARWIN_EXTSN": "12.0"})
        # A method has its class's marking when it has none of its own; a local variable names nothing.
        self.assertEqual(set(found["cxx"]) - {"preadv", "fopen"}, {
            "std::__1::__libcpp_atomic_wait", "std::__1::__atomic_base::wait", "std::__1::latch",
            "std::__1::latch::count_down"})

    def test_strong_imports_of_what_the_link_loads_fail(self):
        newer = imports.introduced(self.DUMP.splitlines(), "10.15")
        demangled = {"__ZNSt3__120__libcpp_atomic_waitEPVKvx": "std::__1::__libcpp_atomic_wait(void const volatile*, long long)",
                     "__ZNKSt3__113__atomic_baseIiLb1EE4waitEiNS_12memory_orderE":
                         "std::__1::__atomic_base<int, true>::wait(int, std::__1::memory_order) const",
                     "__ZTINSt3__15latchE": "typeinfo for std::__1::latch"}

        def demangle(names):
            return [demangled.get(n, n) for n in names]
        lib = archive(("1-used.cpp.o", macho(defined=["_used"], strong=["_preadv", "__ZTINSt3__15latchE"])),
                      ("2-unused.cpp.o", macho(defined=["_unused"], strong=["_fopen$DARWIN_EXTSN"])))
        objects = [("main.cpp", macho(defined=["_main"], strong=["_used", "_read", "__ZNSt3__120__libcpp_atomic_waitEPVKvx"],
                                      weak=["_pwritev"])),
                   # Weak here but strong in main.cpp: strong.
                   ("guarded.cpp", macho(weak=["_preadv", "__ZNKSt3__113__atomic_baseIiLb1EE4waitEiNS_12memory_orderE"]))]
        cases = [
            # An archive's member is loaded only for a symbol still wanted, unless every member is.
            (False, ["preadv (macOS 11.0), imported by guarded.cpp, libx.a(used.cpp)",
                     "std::__1::__libcpp_atomic_wait(void const volatile*, long long) (macOS 11.0), imported by main.cpp",
                     "typeinfo for std::__1::latch (macOS 11.0), imported by libx.a(used.cpp)"]),
            (True, ["fopen$DARWIN_EXTSN (macOS 12.0), imported by libx.a(unused.cpp)",
                    "preadv (macOS 11.0), imported by guarded.cpp, libx.a(used.cpp)",
                    "std::__1::__libcpp_atomic_wait(void const volatile*, long long) (macOS 11.0), imported by main.cpp",
                    "typeinfo for std::__1::latch (macOS 11.0), imported by libx.a(used.cpp)"]),
        ]
        for load_all, expected in cases:
            with self.subTest(load_all=load_all):
                found = imports.imports(objects, [("/w/libx.a", lib)], load_all)
                found = {s: (strong, [imports.shown(w) for w in who]) for s, (strong, who) in found.items()}
                self.assertEqual(sorted(imports.judge(found, newer, demangle)), expected)
        # Weak references only, or a symbol the headers do not mark: nothing.
        found = imports.imports([("a.cpp", macho(strong=["_read", "_unknown"], weak=["_preadv"]))], [], False)
        self.assertEqual(imports.judge(found, newer, demangle), [])

    def test_demangled_scope(self):
        for text, scope in [("std::__1::__libcpp_atomic_wait(void const volatile*, long long)", "std::__1::__libcpp_atomic_wait"),
                            ("void std::__1::f<int>(int)", "std::__1::f"),
                            ("std::__1::basic_string<char, std::__1::char_traits<char> >::append(char const*)",
                             "std::__1::basic_string::append"),
                            ("std::__1::a<int>::operator<(int) const", "std::__1::a::operator<"),
                            ("vtable for std::__1::latch", "std::__1::latch")]:
            self.assertEqual(imports.demangled_scope(text), scope)
        self.assertEqual([imports.shown(p) for p in ["/w/obj/Debug/hx_cli/3-t1.cpp.o", "/w/obj/Debug/hx_cli/libhx_cli.a(2-t2.cpp.o)"]],
                         ["hx_cli/t1.cpp", "libhx_cli.a(t2.cpp)"])


if __name__ == "__main__":
    unittest.main()
