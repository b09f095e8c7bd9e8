/*
 * Finds the java program to launch: either the caller's runtime folder, once it passes the check,
 * or the result of a search below installDir/qxjre. A folder counts as a runtime when bin/java has
 * an execute bit and running it with -version succeeds. scanJreDir first records the root's device
 * and inode in a Search. scanEach then walks sub-folders depth first, testing each one before
 * entering it and recording every folder it enters, so link loops end. Failures come back as fatal
 * errors carrying an exit code; they do not end the process here.
 */
#include "common/jvm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>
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
  // Any of the owner, group or other execute bits is enough; whether this process can really run
  // it is settled by the -version run.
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
  // A child that started but did not report success is rejected, and its wait status and output
  // are logged.
  if (!run->Success()) {
    Log(3, "'%s' failed with error '%s' and output '%s'", java, WaitStatusText(run->waitStatus),
        run->output);
    return false;
  }
  Log(3, "'%s -version' output '%s'", java, run->output);
  return true;
}

// A folder as the file system knows it, whatever path led there.
using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folderId(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder yields the target's id. Anything that cannot be
  // stat'ed, or is not a folder, is skipped by scanEach.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

Error invalidJreDirectory() { return Fatal(ExitError, "Invalid JRE directory"); }

// Links may lead back into folders already entered; each folder is entered once, by the
// first path that reaches it, so link loops end instead of multiplying with every level.
struct Search {
  std::set<FolderId> entered;
  // qxjre is entered without being tested; a link back to it makes it a candidate once.
  std::optional<FolderId> untestedRoot;
};

Result<std::string> scanEach(const Fd& dir, const std::string& path, Search& search) {
  HX_ASSIGN_OR_RETURN(std::vector<std::string> names, ReadDirNames(dir, path));
  // Descending byte order, so for example jre-17 is tried before jre-11.
  std::sort(names.begin(), names.end(), std::greater<std::string>());
  for (const auto& name : names) {
    std::string candidate = JoinPath({path, name});
    auto id = folderId(candidate);
    if (!id) continue;
    // The root was marked entered without being tested, so the first link back to it gets its one
    // test here. Clearing untestedRoot lets the entered check below skip it after that.
    if (id == search.untestedRoot) {
      search.untestedRoot.reset();
      if (isValidJre(candidate)) return javaPath(candidate);
    }
    if (search.entered.count(*id) != 0) {
      Log(3, "Skipping '%s': folder already searched", candidate);
      continue;
    }
    if (isValidJre(candidate)) return javaPath(candidate);
    auto sub = OpenForReading(candidate, O_DIRECTORY | O_NONBLOCK);
    // Not entered: met again, it ends the search of that level again.
    if (!sub.ok()) return invalidJreDirectory();
    search.entered.insert(*id);
    auto found = scanEach(*sub, candidate, search);
    // A failed sub-search moves on to the next sibling; only a failure to open a folder ends this
    // level early.
    if (found.ok()) return found;
  }
  return invalidJreDirectory();
}

}  // namespace

Result<std::string> GetJavaExecutable(const std::string& userJreHome, const std::string& installDir) {
  if (userJreHome.empty()) return scanForJre(installDir);
  // A named runtime is never replaced by the search; if it fails the check, the run aborts.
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
  auto dir = OpenFolder(jreDir);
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
  Search search;
  struct stat st;
  // If fstat fails, nothing is recorded, and a link back to the root is then tested and entered
  // like any other folder.
  if (::fstat(rootDir.get(), &st) == 0) {
    search.entered.insert({st.st_dev, st.st_ino});
    search.untestedRoot = FolderId{st.st_dev, st.st_ino};
  }
  return scanEach(rootDir, jreDir, search);
}

}  // namespace hx::common
