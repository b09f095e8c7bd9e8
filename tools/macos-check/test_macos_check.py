"""Tests of the check's own parts that the trial edits do not reach quickly: how a CMake command is
turned into the cross compiler's, what of CMake's codemodel is compiled and where its objects go, how
CMake's link is turned into the cross linker's, and how the floor header shows libcurl's names."""
import gzip
import json
import subprocess
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace

import compile
import curlfloor


class TranslateTest(unittest.TestCase):
    def test_only_what_points_at_this_machine_changes(self):
        # The tree's own folders are never system headers and -w goes: both would quiet the
        # availability errors.
        cmake = ("/w/cxx -DFMT_SHARED -I/p/src -isystem /usr/include -isystem /usr/include/x86_64-linux-gnu "
                 "-iquote/b/gen -isystem /p/vendor -idirafter/b/late -w -O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15 -fno-exceptions -Werror "
                 "-std=c++20 -o CMakeFiles/t.dir/src/a.cpp.o -c /p/src/a.cpp").split()
        unit = compile.Unit("Release", "t", "src/a.cpp", "CXX", cmake, "/b")
        args = SimpleNamespace(zig="zig", sdk=["/sdk1", "/sdk2"], include="/inc")
        self.assertEqual(compile.translate(unit, ["/p", "/b"], args, "/o/a.o"), (
            "zig c++ -target x86_64-macos.10.15 -idirafter /sdk1 -idirafter /sdk2 "
            "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS -DFMT_SHARED -I/p/src -isystem /inc "
            "-iquote/b/gen -I /p/vendor -I/b/late -O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15 -fno-exceptions -Werror "
            "-std=c++20 -Werror=unguarded-availability -Werror=unguarded-availability-new "
            "-o /o/a.o -c /p/src/a.cpp").split())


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
                commands.append({"directory": str(build), "file": str(full), "command":
                                 f"cc -arch x86_64 -mmacosx-version-min=10.15 -o CMakeFiles/{name}.dir/{full.name}.o -c {full}"})
        (reply / f"target-{name}.json").write_text(json.dumps({
            "name": name, "type": kind, "paths": {"build": ".", "source": "."}, "sources": listed,
            "compileGroups": [{"language": "CXX"}], "artifacts": [{"path": f"lib{name}.a"}],
            "dependencies": [{"id": d} for d in deps]}))
        entries.append({"id": name, "name": name, "jsonFile": f"target-{name}.json"})
    (reply / "codemodel.json").write_text(json.dumps({
        "paths": {"source": str(root), "build": str(build)}, "configurations": [{"targets": entries}]}))
    (reply / "index-1.json").write_text(json.dumps({"reply": {"codemodel-v2": {"jsonFile": "codemodel.json"}}}))
    (build / "compile_commands.json").write_text(json.dumps(commands))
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

    def test_what_a_mac_has_not_is_refused_by_name(self):
        _, _, refused = compile.link_command(
            self.fragments(("flags", "-Wl,-z,relro,-z,now"), ("flags", "-Wl,--as-needed"),
                           ("libraries", "-lrt"), ("libraries", "-lstdc++fs"), ("libraries", "/usr/lib/libssl.so.3"),
                           ("libraries", "-framework CoreFoundation"), ("libraries", "/p/prebuilt.a"),
                           # Libraries in the flags' role and a linker's spelling; GNU-only options in others.
                           ("flags", "-lrt"), ("flags", "-Wl,-lstdc++"), ("flags", "-Xlinker -lssl"),
                           ("flags", "/usr/lib/x86_64-linux-gnu/libz.so"), ("flags", "-Wl,-zrelro,-znow"),
                           ("flags", "-fuse-ld=gold"), ("libraries", "-static"),
                           # What a Mac links but the check cannot yet.
                           ("flags", "--coverage"), ("flags", "-Wl,-sectcreate,__TEXT,__info_plist,/p/Info.plist"),
                           ("libraries", "-Wl,-force_load,/b/libhx_gui.a"), ("flags", "-Xlinker"), ("flags", "-sectcreate")),
            Path("/b"), ["/p", "/b"], {}, [], "/w/exe", "x86_64-macos.11.0")
        self.assertEqual([r.split(" (")[0].split(",")[0] for r in refused], [
            "the linker option -z", "the linker option --as-needed", "the library rt",
            "the library stdc++fs", "the library ssl", "the framework CoreFoundation", "/p/prebuilt.a",
            "the library stdc++", "the library ssl", "the library z", "the linker option -zrelro", "the linker option -znow",
            "the link option -fuse-ld=gold", "the link option -static", "the link option --coverage",
            "the linker option -sectcreate", "the linker option -force_load", "the linker option -sectcreate"])
        self.assertTrue(all("cannot link yet" in r for r in refused[-4:]), refused[-4:])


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
            header = (out / "curl/curl.h").read_text()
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


if __name__ == "__main__":
    unittest.main()
