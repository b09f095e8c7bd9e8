/*
 * Gives the GUI launcher its Java settings. One static spec takes the heap value from
 * application.memory in qxbackup.properties and the JVM arguments from jvm.args in gui.properties.
 * It also names a splash image and has no standard argument. Wrappers pass that spec, or their own
 * arguments unchanged, to the shared common routines.
 */
#include "gui/javacmd.h"

namespace hx::gui {

const common::LauncherJavaSpec& javaSpec() {
  // Built on the first call only; the references it hands out, including the one mainClass()
  // returns, stay valid until the process ends.
  static const common::LauncherJavaSpec launcher{
      .heapFile = "qxbackup.properties",
      .heapKey = "application.memory",
      .argsFile = "gui.properties",
      .argsKey = "jvm.args",
      .defaultHeap = DEFAULT_MAX_HEAP_SIZE,
      .mainClass = "com.pennaro.agentconsole.boot.GuiMain",
      .standardJvmArg = "",
      .splashImage = "brand/images/splash.gif",
  };
  return launcher;
}

// Unlike the service spec, the heap value and the arguments come from two different files, so both
// must be found in configDir.
common::Result<common::JavaProperties> parseGuiProperties(const std::string& configDir) {
  return common::ParseJavaProperties(javaSpec(), configDir);
}

common::Result<std::vector<std::string>> getClasspath(const std::string& installDir,
                                                      const std::string& workingDir) {
  return common::GetClasspath(installDir, workingDir);
}

std::vector<std::string> standardJvmArgs(const std::string& installDir) {
  return common::StandardJvmArgs(javaSpec(), installDir);
}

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

}  // namespace hx::gui
