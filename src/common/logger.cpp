#include "common/logger.h"

#include <cstdio>

namespace hx::common {

int logVerbosity = 0;

void InitLogger(int verbosity) { logVerbosity = verbosity; }

bool IsLogVerbosity(int level) { return logVerbosity >= level; }

void LogLine(int level, const std::string& text) {
  std::string line = "[" + std::to_string(level) + "] " + text + "\n";
  // Flushed at once so diagnostics interleave correctly with children's output.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace hx::common
