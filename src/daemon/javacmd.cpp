/*
 * Gives the service launcher its Java settings. One static spec takes both the heap value and the
 * JVM arguments from service.properties, uses DEFAULT_MAX_HEAP_SIZE as its heap default, has a
 * headless standard argument and has no splash image. Thin wrappers pass that spec, or just their
 * own arguments, unchanged to the shared common routines. The spec is built on the first call, and
 * the reference returned stays valid until the process ends.
 */
#include "daemon/javacmd.h"

namespace hx::daemon {

const common::LauncherJavaSpec& javaSpec() {
  static const common::LauncherJavaSpec launcher{
      .heapFile = "service.properties",
      .heapKey = "memory",
      .argsFile = "service.properties",
      .argsKey = "jvm.args",
      .defaultHeap = DEFAULT_MAX_HEAP_SIZE,
      .mainClass = "com.pennaro.agentservice.Start",
      .standardJvmArg = "-Djava.awt.headless=true",
      .splashImage = "",
  };
  return launcher;
}

common::Result<common::JavaProperties> parseServiceProperties(const std::string& configDir) {
  return common::ParseJavaProperties(javaSpec(), configDir);
}

common::Result<std::vector<std::string>> getClasspath(const std::string& installDir,
                                                      const std::string& workingDir) {
  // No spec is needed: the classpath depends only on the install and working directories.
  return common::GetClasspath(installDir, workingDir);
}

std::vector<std::string> standardJvmArgs(const std::string& installDir) {
  return common::StandardJvmArgs(javaSpec(), installDir);
}

// The reference points into the static spec, so callers may keep it.
const std::string& mainClass() { return javaSpec().mainClass; }

std::vector<std::string> buildJvmArgs(const std::string& libDir, const std::string& pidFile,
                                      const std::string& mainClass, int64_t maxHeapSize,
                                      const std::vector<std::string>& classpath,
                                      const std::vector<std::string>& standardJvmArgs,
                                      const std::vector<std::string>& customJvmArgs,
                                      const std::vector<std::string>& unparsedArgs) {
  return common::BuildJvmArgs(libDir, pidFile, mainClass, maxHeapSize, classpath, standardJvmArgs,
                              customJvmArgs, unparsedArgs);
}

}  // namespace hx::daemon
