#include "common/jvm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "common/child.h"
#include "common/dirnames.h"
#include "common/fatalError.h"
#include "common/filepath.h"
#include "common/logger.h"
#include "common/signals.h"

namespace hx::common {

namespace {

std::string javaPath(const std::string& jreHome) { return JoinPath({jreHome, "bin", "java"}); }

bool isExecutableMode(const std::string& jreHome, const std::string& java) {
  struct stat st;
  if (::stat(java.c_str(), &st) != 0) {
    Error err = NewFileError("stat", java, errno);
    if (IsErrno(err, ENOENT)) {
      Log(1, "'%s' is not a valid JRE - '%s' does not exist", jreHome, java);
    } else {
      Log(1, "'%s' is not a valid JRE - unable to stat '%s': %s", jreHome, java, err.Text());
    }
    return false;
  }
  if ((st.st_mode & 0111) == 0) {
    Log(1, "'%s' is not a valid JRE - '%s' is not executable", jreHome, java);
    return false;
  }
  return true;
}

bool answersVersion(const std::string& java) {
  auto run = RunChild({.program = java, .argv = {java, "-version"}});
  if (!run.ok()) {
    Log(3, "'%s' failed with error '%s' and output '%s'", java, run.error().Text(), "");
    return false;
  }
  if (!run->Success()) {
    Log(3, "'%s' failed with error '%s' and output '%s'", java, WaitStatusText(run->waitStatus),
        run->output);
    return false;
  }
  Log(3, "'%s -version' output '%s'", java, run->output);
  return true;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Error invalidJreDirectory() { return Fatal(ExitError, "Invalid JRE directory"); }

}  // namespace

Result<std::string> GetJavaExecutable(const std::string& userJreHome, const std::string& installDir) {
  if (userJreHome.empty()) return scanForJre(installDir);
  if (!isValidJre(userJreHome)) return Fatalf(ExitAborted, "'%s' is not a valid JRE", userJreHome);
  return javaPath(userJreHome);
}

bool isValidJre(const std::string& jreHome) {
  std::string java = javaPath(jreHome);
  Log(2, "Testing for JRE at '%s'", jreHome);
  if (!isExecutableMode(jreHome, java) || !answersVersion(java)) return false;
  Log(1, "'%s' looks like a valid JRE", jreHome);
  return true;
}

Result<std::string> scanForJre(const std::string& installDir) {
  std::string jreDir = JoinPath({installDir, "qxjre"});
  auto dir = OpenForReading(jreDir);
  if (!dir.ok()) {
    if (IsErrno(dir.error(), ENOENT)) {
      Log(1, "JRE directory '%s' not found", jreDir);
    } else {
      Log(1, "Error scanning for JRE: %s", dir.error().Text());
    }
    return CausedFatal(ExitAborted, dir.error(), "Unable to find valid JRE");
  }
  return scanJreDir(*dir, jreDir);
}

Result<std::string> scanJreDir(const Fd& rootDir, const std::string& jreDir) {
  HX_ASSIGN_OR_RETURN(std::vector<std::string> names, ReadDirNames(rootDir, jreDir));
  std::sort(names.begin(), names.end(), std::greater<std::string>());
  for (const auto& name : names) {
    std::string candidate = JoinPath({jreDir, name});
    if (!isFolder(candidate)) continue;
    if (isValidJre(candidate)) return javaPath(candidate);
    auto sub = OpenForReading(candidate, O_DIRECTORY);
    if (!sub.ok()) return invalidJreDirectory();
    auto found = scanJreDir(*sub, candidate);
    if (found.ok()) return found;
  }
  return invalidJreDirectory();
}

}  // namespace hx::common
