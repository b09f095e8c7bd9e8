#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hx::test {

struct RunOptions {
  std::string exe;                             // file to exec; default argv[0]
  std::map<std::string, std::string> setEnv;   // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;
  std::optional<std::vector<std::string>> env; // the whole environment instead of ours
  std::optional<std::string> stdinData;        // default: /dev/null
  std::string cwd;
  double timeoutSeconds = 60;
};

struct RunResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;
  std::string out, err;
  int pid = 0;
};

// Runs a program to its end, capturing both streams; killed (SIGKILL) on timeout.
RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& opts = {});

// The built executable.
std::string ExePath();

}  // namespace hx::test
