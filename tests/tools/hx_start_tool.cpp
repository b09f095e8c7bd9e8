// Drives common::Execute from the command line so tests can start programs the way
// the launchers do:
//   hx_start_tool [-v N] [--bg] [--dir D] [--umask OCTAL] [--gid N] -- program [args...]
//   hx_start_tool --ids     prints "uid euid gid egid"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/daemon.h"
#include "common/fatalError.h"
#include "common/logger.h"
#include "common/proc.h"

int main(int argc, char** argv) {
  hx::common::DaemonCheck();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--ids") {
    std::printf("%d %d %d %d\n", getuid(), geteuid(), getgid(), getegid());
    std::fflush(stdout);
    // No exit handlers: a sanitizer's leak check cannot run in a set-id process.
    _exit(0);
  }
  int verbosity = 0;
  bool background = false;
  std::string dir = ".";
  int umaskValue = 022;
  int64_t gid = getegid();
  size_t i = 0;
  for (; i < words.size() && words[i] != "--"; ++i) {
    const std::string& w = words[i];
    if (w == "--bg") {
      background = true;
    } else if (i + 1 < words.size() && w == "-v") {
      verbosity = std::atoi(words[++i].c_str());
    } else if (i + 1 < words.size() && w == "--dir") {
      dir = words[++i];
    } else if (i + 1 < words.size() && w == "--umask") {
      umaskValue = static_cast<int>(std::strtol(words[++i].c_str(), nullptr, 8));
    } else if (i + 1 < words.size() && w == "--gid") {
      gid = std::atoll(words[++i].c_str());
    } else {
      std::fprintf(stderr, "bad option %s\n", w.c_str());
      return 64;
    }
  }
  if (i + 1 >= words.size()) {
    std::fputs("missing program\n", stderr);
    return 64;
  }
  hx::common::InitLogger(verbosity);
  std::vector<std::string> args(words.begin() + static_cast<long>(i) + 2, words.end());
  hx::common::HandleGlobalError(hx::common::Execute(words[i + 1], dir, args, umaskValue, gid, background).error());
  hx::common::Exit(hx::common::ExitOk);
}
