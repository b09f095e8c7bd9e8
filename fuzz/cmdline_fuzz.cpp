/*
 * Fuzzes the command-line parser: the input is split at NUL bytes into words after a fixed program
 * name, then parsed by a parser with three options and three commands whose output goes to
 * /dev/null.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cmdline.h"

// The input is the command line, words separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the sink is opened once for all runs.
  static FILE* sink = std::fopen("/dev/null", "w");
  std::vector<std::string> argv{"fuzz"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  // The last word is pushed even when empty, so "a\0" gives "fuzz", "a", "".
  argv.push_back(word);

  std::string url;
  bool quiet = false;
  int verbose = 0;
  hx::common::Parser parser({{'u', "url", "URL", "base url", &url},
                             {'q', "quiet", "", "do not prompt", &quiet},
                             {'v', "verbose", "", "increase verbosity", &verbose}});
  parser.SetStreams(sink, sink);
  // Ranges over widths 0 to 99.
  parser.SetWidth(static_cast<int>(size % 100));
  for (const char* name : {"about", "backup", "import"}) {
    // Only "import" passes true as the fourth field, so both settings get exercised.
    parser.AddCommand({name, "short", "long", std::string(name) == "import",
                       [](const std::vector<std::string>&) { return hx::common::Status(); }});
  }
  (void)parser.Parse(argv);
  return 0;
}
