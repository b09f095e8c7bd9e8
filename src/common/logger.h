#pragma once

#include <string>

#include "common/error.h"

namespace hx::common {

// Process-wide verbosity: the number of -v options; set once after parsing.
extern int logVerbosity;

void InitLogger(int verbosity);
bool IsLogVerbosity(int level);

// Writes "[level] text\n" on standard output at sufficient verbosity.
void LogLine(int level, const std::string& text);

template <class... Args>
void Log(int level, const std::string& format, const Args&... args) {
  if (!IsLogVerbosity(level)) return;
  LogLine(level, Sprintf(format, args...));
}

}  // namespace hx::common
