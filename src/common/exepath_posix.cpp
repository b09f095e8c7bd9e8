#include "common/exepath.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace hx::common {

namespace {

struct StartupCwd {
  std::string path;
  int err = 0;
  StartupCwd() {
    char buf[PATH_MAX];
    // On failure, such as a path longer than PATH_MAX, errno is kept and reported by every later
    // StartupWorkingDir call.
    if (::getcwd(buf, sizeof buf) != nullptr) {
      path = buf;
    } else {
      err = errno;
    }
  }
};

// A function-local static captures the directory once, even when first called from another static
// initializer.
const StartupCwd& startupCwd() {
  static const StartupCwd cwd;
  return cwd;
}

// Capture before main runs: later code may chdir.
const StartupCwd& captured = startupCwd();

}  // namespace

Result<std::string> StartupWorkingDir() {
  (void)captured;
  const auto& cwd = startupCwd();
  if (cwd.err != 0) return NewSyscallError("getwd", cwd.err);
  return cwd.path;
}

Result<std::string> ExecutablePath() {
  std::string path = RawExecutablePath();
  if (path.empty()) return NewError("cannot find executable path");
  if (path[0] == '/') return path;
  HX_ASSIGN_OR_RETURN(std::string cwd, StartupWorkingDir());
  // A leading "./" is dropped, so cwd "/srv" and "./bin/hx" give "/srv/bin/hx"; a bare "./" is
  // kept, since size must exceed 2.
  if (path.size() > 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
  return cwd + "/" + path;
}

}  // namespace hx::common
