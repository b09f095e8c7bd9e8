"""Tests of the check's own parts that the trial edits do not reach quickly: how a CMake command is
turned into the cross compiler's, and which libcurl names the floor header poisons."""
import gzip
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace

import compile
import curlfloor


class TranslateTest(unittest.TestCase):
    def test_only_what_points_at_this_machine_changes(self):
        cmake = ("/w/cxx -DFMT_SHARED -I/p/src -isystem /usr/include -isystem /usr/include/x86_64-linux-gnu "
                 "-iquote/b/gen -O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15 -fno-exceptions -Werror "
                 "-std=c++20 -o CMakeFiles/t.dir/src/a.cpp.o -c /p/src/a.cpp").split()
        unit = compile.Unit("Release", "t", "src/a.cpp", "CXX", cmake, "/b")
        args = SimpleNamespace(zig="zig", sdk=["/sdk1", "/sdk2"], include="/inc")
        self.assertEqual(compile.translate(unit, ["/p", "/b"], args, "/o/a.o"), (
            "zig c++ -target x86_64-macos.10.15 -idirafter /sdk1 -idirafter /sdk2 "
            "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS -DFMT_SHARED -I/p/src -isystem /inc "
            "-iquote/b/gen -O3 -DNDEBUG -arch x86_64 -mmacosx-version-min=10.15 -fno-exceptions -Werror "
            "-std=c++20 -o /o/a.o -c /p/src/a.cpp").split())


class CurlFloorTest(unittest.TestCase):
    PAGES = {
        "libcurl-symbols": ".TH libcurl-symbols 3\n.IP CURLOPT_OLD\nIntroduced in 7.1\n"
                           ".IP CURLOPT_AT_FLOOR\nIntroduced in 7.85.0\nDeprecated since 7.86.0\n"
                           ".IP CURLWS_NEW\nIntroduced in 7.86.0\n",
        "curl_always": ".SH AVAILABILITY\nAlways\n.SH RETURN VALUE\nAdded in 7.99.0\n",
        "curl_old": ".SH AVAILABILITY\nThis function was added in libcurl 7.12.0\n",
        "curl_new": ".SH AVAILABILITY\nAdded in 7.86.0.\n",
        "curl_stable_later": ".SH AVAILABILITY\nAdded in 7.84.0. Officially supported since 7.87.0.\n",
    }

    def test_poisons_exactly_the_names_after_the_floor(self):
        with tempfile.TemporaryDirectory() as tmp:
            man, inc, out = Path(tmp, "man"), Path(tmp, "inc"), Path(tmp, "out")
            man.mkdir()
            inc.mkdir()
            for name, text in self.PAGES.items():
                with gzip.open(man / f"{name}.3.gz", "wt") as page:
                    page.write(text)
            for header in ("curl.h", "easy.h"):
                (inc / header).write_text("")
            curlfloor.main("7.85", str(inc), str(man), str(out))
            header = (out / "curl/curl.h").read_text()
            self.assertEqual(sorted(l.split()[3] for l in header.splitlines() if l.startswith("#pragma GCC poison")),
                             ["CURLWS_NEW", "curl_new", "curl_stable_later"])
            self.assertIn(f'#include "{inc.resolve() / "curl.h"}"', header)
            self.assertEqual((out / "curl/easy.h").resolve(), (inc / "easy.h").resolve())


if __name__ == "__main__":
    unittest.main()
