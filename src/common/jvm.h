#pragma once

#include <string>

#include "common/error.h"
#include "common/fd.h"

namespace hx::common {

// The java program to start: userJreHome/bin/java when a runtime folder is named (it must
// be valid, else exit code 3), otherwise the first valid runtime below installDir/qxjre.
Result<std::string> GetJavaExecutable(const std::string& userJreHome, const std::string& installDir);

// jreHome/bin/java exists, has an execute bit and answers "-version" with success.
bool isValidJre(const std::string& jreHome);

// The first valid runtime at any depth below installDir/qxjre (never qxjre itself).
Result<std::string> scanForJre(const std::string& installDir);

// Depth-first, pre-order search of the open folder rootDir, whose path is jreDir;
// sub-folders in descending byte order of their names, links to folders followed; each
// folder (by device and inode) is searched once, under the first path that reaches it.
Result<std::string> scanJreDir(const Fd& rootDir, const std::string& jreDir);

}  // namespace hx::common
