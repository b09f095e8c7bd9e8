#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace hx::common {

// What sets one launcher's Java command line apart from its twin's.
struct LauncherJavaSpec {
  std::string heapFile;         // properties file holding the heap size
  std::string heapKey;
  std::string argsFile;         // properties file holding the custom JVM arguments
  std::string argsKey;
  int64_t defaultHeap;          // megabytes, when none is configured
  std::string mainClass;
  std::string standardJvmArg;   // used as is unless splashImage is set
  std::string splashImage;      // relative to the installation; gives "-splash:<path>"
};

struct JavaProperties {
  int64_t maxHeapSize = 0;
  std::vector<std::string> customJvmArgs;
};

// The heap size and custom JVM arguments from configDir. Missing files mean the defaults;
// any other load failure is returned unchanged; a bad value gives a fatal error (exit 2).
Result<JavaProperties> ParseJavaProperties(const LauncherJavaSpec& launcher, const std::string& configDir);

// The jar files of installDir/lib in listing order, each relative to workingDir.
Result<std::vector<std::string>> GetClasspath(const std::string& installDir, const std::string& workingDir);

// The launcher's standard JVM arguments for an installation.
std::vector<std::string> StandardJvmArgs(const LauncherJavaSpec& launcher, const std::string& installDir);

// The java program's arguments, its own path not included.
std::vector<std::string> BuildJvmArgs(const std::string& libDir, const std::string& pidFile,
                                      const std::string& mainClass, int64_t maxHeapSize,
                                      const std::vector<std::string>& classpath,
                                      const std::vector<std::string>& standardJvmArgs,
                                      const std::vector<std::string>& customJvmArgs,
                                      const std::vector<std::string>& unparsedArgs);

}  // namespace hx::common
