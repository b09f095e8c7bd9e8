/*
 * Checks the HTML named-entity table and ReadHtmlReference against Python's html module, which
 * runs as a child process when python3 is on PATH; otherwise the tests are skipped. The table is
 * printed in Python's sorted order and compared as text. A long list of reference forms is read
 * both by ReadHtmlReference and by html.unescape, one line per form, and compared as hexadecimal
 * code points. A last test pins the few places where the reader keeps what html.unescape drops.
 */
#include "common/htmlEntities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace hx::common {
namespace {

// python3 as PATH finds it, or "" when there is none.
std::string python3() {
  // An empty PATH entry means the current directory.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string exe = (dir.empty() ? "." : dir) + "/python3";
    if (access(exe.c_str(), X_OK) == 0) return exe;
  }
  return "";
}

// Runs Python's code with input on its standard input; its standard output.
std::string runPython(const std::string& exe, const std::string& code, const std::string& input) {
  test::RunOptions opts;
  opts.exe = exe;
  opts.stdinData = input;
  // The process is given 120 seconds before it counts as hung.
  opts.timeoutSeconds = 120;  // a hang detector
  test::RunResult r = test::RunProcess({exe, "-c", code}, opts);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Uppercase hexadecimal with no prefix, the same as Python's '%X'.
std::string hex(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(cp));
  return buf;
}

// The characters of an ASCII text with every reference read, as hexadecimal numbers.
std::string unescaped(const std::string& s) {
  // Where ReadHtmlReference gives end 0, no reference starts at i, and that byte is taken as its
  // own code point. Otherwise its one or two code points are added and reading resumes at end. For
  // example, "a&amp;" gives "61 26".
  std::string out;
  auto add = [&out](char32_t cp) { out += (out.empty() ? "" : " ") + hex(cp); };
  for (size_t i = 0; i < s.size();) {
    HtmlReference r = ReadHtmlReference(s, i);
    if (r.end == 0) {
      add(static_cast<unsigned char>(s[i++]));
      continue;
    }
    add(r.first);
    if (r.second != 0) add(r.second);
    i = r.end;
  }
  return out;
}

TEST(HtmlEntities, TableIsTheStandardList) {
  std::string exe = python3();
  if (exe.empty()) GTEST_SKIP() << "no python3 on PATH to read html.entities.html5 from";
  // Python prints each entity name with its code points; names in the table keep their trailing
  // ';' where they have one.
  std::string want = runPython(exe,
                               "import html.entities\n"
                               "for n in sorted(html.entities.html5):\n"
                               "    v = html.entities.html5[n]\n"
                               "    print(n, ' '.join('%X' % ord(c) for c in v))\n",
                               "");
  std::string got;
  for (size_t k = 0; k < kHtmlEntityCount; ++k) {
    const HtmlEntity& e = kHtmlEntities[k];
    // Same line format as the Python side; a second code point of 0 means the entity has only one.
    got += std::string(e.name) + " " + hex(e.first) + (e.second != 0 ? " " + hex(e.second) : "") + "\n";
    if (k > 0) {
      EXPECT_LT(kHtmlEntities[k - 1].name, e.name) << "sorted for binary search";
    }
  }
  EXPECT_EQ(kHtmlEntityCount, 2231u);
  EXPECT_EQ(got, want);
}

// Numeric and legacy forms, each read as Python's html.unescape reads it.
std::vector<std::string> referenceForms() {
  // Hand-picked edge forms: missing digits, huge and out-of-range numbers, leading zeros and
  // missing semicolons. They also include legacy names followed by more letters, such as &notit;,
  // where the longest known prefix is read, and nested text such as &amp;amp;, which is read only
  // once.
  std::vector<std::string> forms = {"&", "&#", "&#;", "&#x;", "&#xg;", "&#X41;", "&#99999999999999999999;",
                                    "&#x" + std::string(30, 'f') + ";", "&#x110000", "&#0000008364;",
                                    "&#0000000065", "&#8364q", "&#x20ACq", "&#x20acg", "&sol;", "&sol",
                                    "&fjlig;", "&NotEqualTilde;", "&CounterClockwiseContourIntegral;",
                                    "&notin;", "&notit;", "&ampx;", "&amp;amp;", "&Amp;", "&copysr;",
                                    "&copysrx", "&nbspx", "&lt&gt", "&;", "&&amp;", "&#38;#38;"};
  // Values at the edges of the code point ranges: around the surrogates, the end of the first
  // plane, the last valid value and one past it. The 0x80–0x9F block added next is the one the
  // last test shows remapped, 128 to 20AC.
  const unsigned values[] = {0,      9,      10,     13,     65,     160,    255,    0x20AC, 0xD7FF, 0xD800,
                             0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0x10000, 0x10FFFD, 0x110000};
  std::vector<unsigned> all(std::begin(values), std::end(values));
  for (unsigned v = 0x80; v <= 0x9F; ++v) all.push_back(v);
  char buf[64];
  for (unsigned v : all) {
    // Each value in several spellings: with and without ';', followed by a letter, zero-padded, in
    // hex with x or X and either letter case, and followed by a non-hex letter.
    for (const char* format : {"&#%u;", "&#%u", "&#%ux", "&#%010u;", "&#x%X;", "&#X%x", "&#x%xz"}) {
      std::snprintf(buf, sizeof buf, format, v);
      forms.push_back(buf);
    }
  }
  for (size_t k = 0; k < kHtmlEntityCount; ++k) {
    std::string name(kHtmlEntities[k].name);
    // Only names listed without ';' are the legacy forms. Each one is tried bare, with ';', and
    // followed by a letter, a digit and ';', or a space.
    if (name.back() == ';') continue;
    for (const char* after : {"", ";", "x", "1;", " "}) forms.push_back("&" + name + after);
  }
  return forms;
}

TEST(HtmlEntities, ReadsReferencesAsHtmlUnescapeDoes) {
  std::string exe = python3();
  if (exe.empty()) GTEST_SKIP() << "no python3 on PATH to run html.unescape";
  std::vector<std::string> forms = referenceForms();
  std::string input;
  for (const std::string& f : forms) input += f + "\n";
  // Python drops the empty piece after the last newline and prints one line per form, in order, so
  // line k answers forms[k].
  std::stringstream want(runPython(exe,
                                   "import html, sys\n"
                                   "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                   "    print(' '.join('%X' % ord(c) for c in html.unescape(line)))\n",
                                   input));
  for (const std::string& f : forms) {
    std::string line;
    ASSERT_TRUE(std::getline(want, line)) << f;
    EXPECT_EQ(unescaped(f), line) << f;
  }
}

// Where html.unescape departs from HTML, which keeps a control character or a noncharacter
// that a reference names (it drops them).
TEST(HtmlEntities, KeepsWhatHtmlKeeps) {
  // A control character, a noncharacter and the top code point are kept as they are, 128 becomes
  // 20AC, and &#0; becomes FFFD.
  struct {
    std::string in, want;
  } cases[] = {
      {"&#1;", "1"}, {"&#x7F;", "7F"}, {"&#11", "B"}, {"&#xFFFF;", "FFFF"}, {"&#xFDD0;x", "FDD0 78"},
      {"&#x81;", "81"}, {"&#x10FFFF;", "10FFFF"}, {"&#128;", "20AC"}, {"&#0;", "FFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescaped(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace hx::common
