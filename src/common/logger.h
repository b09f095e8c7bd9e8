#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error.h"

namespace hx::common {

// Process-wide verbosity: the number of -v options; set once after parsing.
extern int logVerbosity;

void InitLogger(int verbosity);
bool IsLogVerbosity(int level);

// Writes "[level] text\n" on standard output at sufficient verbosity.
void LogLine(int level, const std::string& text);
// The same, the text given in parts, each written as it stands: for a reply of megabytes.
void LogParts(int level, std::initializer_list<std::string_view> parts);

template <class... Args>
void Log(int level, const std::string& format, const Args&... args) {
  if (!IsLogVerbosity(level)) return;
  LogLine(level, Sprintf(format, args...));
}

}  // namespace hx::common
