#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "common/error.h"

namespace hx::common {

struct ChildOptions {
  std::string program;             // a path, or a bare name looked up through PATH
  std::vector<std::string> argv;   // argv[0] included
  bool captureOutput = true;       // stdout and stderr into one buffer; else /dev/null
  bool dropEffectiveGroup = false; // run with the real group id (set-group-id safety)
};

struct ChildResult {
  int waitStatus = 0;
  std::string output;
  bool Success() const;
};

// Runs a program to its end with standard input on /dev/null, in this process's
// environment and working directory. An error means it could not be started at all
// (the text names the program, as "exec: \"osascript\": executable file not found in $PATH").
Result<ChildResult> RunChild(const ChildOptions& opts);

}  // namespace hx::common
