#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/javacmd.h"

namespace hx::gui {

inline constexpr int64_t DEFAULT_MAX_HEAP_SIZE = 1024;

// The GUI launcher's side of the shared Java command line.
const common::LauncherJavaSpec& javaSpec();

// "application.memory" of qxbackup.properties, then "jvm.args" of gui.properties, in configDir.
common::Result<common::JavaProperties> parseGuiProperties(const std::string& configDir);

common::Result<std::vector<std::string>> getClasspath(const std::string& installDir,
                                                      const std::string& workingDir);

// "-splash:" and the splash image of the installation.
std::vector<std::string> standardJvmArgs(const std::string& installDir);

// "com.pennaro.agentconsole.boot.GuiMain".
const std::string& mainClass();

std::vector<std::string> buildJvmArgs(const std::string& libDir, const std::string& pidFile,
                                      const std::string& mainClass, int64_t maxHeapSize,
                                      const std::vector<std::string>& classpath,
                                      const std::vector<std::string>& standardJvmArgs,
                                      const std::vector<std::string>& customJvmArgs,
                                      const std::vector<std::string>& unparsedArgs);

}  // namespace hx::gui
