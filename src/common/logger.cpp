/*
 * Keeps one process-wide verbosity and writes a log line to standard output only when its level is
 * at or below that verbosity.
 */
#include "common/logger.h"

#include <cstdio>

namespace hx::common {

int logVerbosity = 0;

void InitLogger(int verbosity) { logVerbosity = verbosity; }

bool IsLogVerbosity(int level) { return logVerbosity >= level; }

void LogLine(int level, const std::string& text) { LogParts(level, {text}); }

void LogParts(int level, std::initializer_list<std::string_view> parts) {
  if (!IsLogVerbosity(level)) return;
  // For example, level 2 gives the prefix "[2] ".
  std::string head = "[" + std::to_string(level) + "] ";
  std::fwrite(head.data(), 1, head.size(), stdout);
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed at once so diagnostics interleave correctly with children's output.
  std::fflush(stdout);
}

}  // namespace hx::common
