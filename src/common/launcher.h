#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/client.h"
#include "common/cmdline.h"
#include "common/error.h"
#include "common/javacmd.h"
#include "common/monitor.h"

namespace hx::common {

// The options both launchers take, in help-page order.
struct LauncherOptions {
  std::string InstallDir;
  std::string JreDir;
  bool Background = false;
  bool Kill = false;
  bool Query = false;
  int Verbose = 0;
};

// The option table over `options`; `subject` ("service", "GUI") names what is started.
std::vector<Option> LauncherOptionList(LauncherOptions& options, const std::string& subject);

// Everything that sets one launcher apart from its twin.
struct LauncherTraits {
  std::string suffix;  // installation-folder suffix
  int defaultUmask;    // file-creation mask of the Java program
  bool logInstalledClient;
  // Whether the installation's group may take the start lock, as root may.
  bool groupSharesStartLock;
  // The owner that the launcher gives its Java program, which alone counts as running.
  OwnerRule isOurOwner;
  Status (*checkPrivileges)(const InstalledClient& client);
  void (*fixGroups)();
  // Just before the Java program is started, when not null; its error ends the run.
  Status (*prepareStart)();
  Result<JavaProperties> (*parseProperties)(const std::string& configDir);
  Result<std::vector<std::string>> (*getClasspath)(const std::string& installDir,
                                                   const std::string& workingDir);
  std::vector<std::string> (*standardJvmArgs)(const std::string& installDir);
  const std::string& (*mainClass)();
  std::vector<std::string> (*buildJvmArgs)(const std::string& libDir, const std::string& pidFile,
                                           const std::string& mainClass, int64_t maxHeapSize,
                                           const std::vector<std::string>& classpath,
                                           const std::vector<std::string>& standardJvmArgs,
                                           const std::vector<std::string>& customJvmArgs,
                                           const std::vector<std::string>& unparsedArgs);
};

// A launcher's process-wide state: filled by the run, alive until the process ends.
struct LauncherState {
  Parser& parser;
  LauncherOptions& options;
  InstalledClient& installedClient;
};

// Parses, loads the installation, checks, builds the Java command line, then answers -q,
// performs -k or starts the Java program. Ends the process itself on every failure.
void RunLauncher(const LauncherTraits& traits, LauncherState state, const std::vector<std::string>& args);

// "&{InstallDir ConfigDir DataDir RunDir LogDir OsGroup OsGroupId BaseUrl}".
std::string FormatInstalledClient(const InstalledClient& client);

}  // namespace hx::common
