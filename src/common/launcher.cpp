#include "common/launcher.h"

#include <chrono>
#include <cstdio>

#include "common/fatalError.h"
#include "common/filepath.h"
#include "common/folderLock.h"
#include "common/groupScope.h"
#include "common/jvm.h"
#include "common/logger.h"
#include "common/misc.h"
#include "common/monitor.h"
#include "common/proc.h"

namespace hx::common {

std::vector<Option> LauncherOptionList(LauncherOptions& o, const std::string& subject) {
  return {
      {'d', "installdir", "dir", "Lumetrix installation directory", &o.InstallDir},
      {'j', "jredir", "dir", "JRE directory", &o.JreDir},
      {'b', "background", "", "run Lumetrix " + subject + " in the background", &o.Background},
      {'k', "kill", "", "kill running Lumetrix " + subject, &o.Kill},
      {'q', "query", "", "check if the Lumetrix " + subject + " is running", &o.Query},
      {'v', "verbose", "", "increase verbosity", &o.Verbose},
  };
}

std::string FormatInstalledClient(const InstalledClient& c) {
  return Sprintf("&{%s %s %s %s %s %s %d %s}", c.InstallDir, c.ConfigDir, c.DataDir, c.RunDir, c.LogDir,
                 c.OsGroup, c.OsGroupId, c.BaseUrl);
}

namespace {

void writeOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The set-group-id GUI lends its group to anyone who runs it; the group serves only the steps
// after the privilege check. Until then the caller's own group reads the installation, however it
// was found: a hard link of the launcher, or a link in its path swapped after the exec, lets the
// caller choose the folder beside the executable too.
Result<InstalledClient> readInstallation(const LauncherTraits& traits, const LauncherOptions& options) {
  HX_ASSIGN_OR_RETURN(RealGroupScope callersGroup, RealGroupScope::Enter());
  auto client = NewInstalledClient(options.InstallDir, traits.suffix);
  HX_RETURN_IF_ERROR(callersGroup.Leave());
  return client;
}

InstalledClient loadInstallation(const LauncherTraits& traits, const LauncherOptions& options) {
  auto client = readInstallation(traits, options);
  if (!client.ok()) {
    HandleGlobalError(CausedFatal(ExitInvalidConfig, client.error(), "Error loading client configuration"));
  }
  // A relative run folder would be prepared against our own current folder (and the pid
  // file looked for there) while the Java program resolves it against the installation.
  const std::string& runDir = client->RunDir;
  if (runDir.empty() || runDir[0] != '/') {
    HandleGlobalError(Fatalf(ExitInvalidConfig,
                             "Invalid run.dir '%s' in setup.properties: an absolute path is required", runDir));
  }
  return std::move(client).value();
}

// The Java command line, from the installation and the leftover words.
std::vector<std::string> javaArguments(const LauncherTraits& traits, const InstalledClient& client,
                                       const std::string& pidFile, const std::vector<std::string>& unparsedArgs) {
  const std::string& workingDir = client.InstallDir;
  auto props = traits.parseProperties(client.ConfigDir);
  HandleGlobalError(props.error());
  auto classpath = traits.getClasspath(client.InstallDir, workingDir);
  HandleGlobalError(classpath.error());
  std::vector<std::string> standardJvmArgs = traits.standardJvmArgs(client.InstallDir);
  const std::string& mainClass = traits.mainClass();
  std::string libDir = JoinPath({client.InstallDir, "lib"});
  return traits.buildJvmArgs(libDir, pidFile, mainClass, props->maxHeapSize, *classpath, standardJvmArgs,
                           props->customJvmArgs, unparsedArgs);
}

void query(const ProcessMonitor& monitor, const std::string& name) {
  auto pid = monitor.GetRunningPid();
  if (!pid.ok() && pid.error().Is(ProcessNotFound)) {
    writeOut(Sprintf("%s is not running\n", name));
    Exit(ExitNotRunning);
  }
  HandleGlobalError(pid.error());
  writeOut(Sprintf("%s is running as process %d\n", name, *pid));
}

// Longer than a whole background hand-off (30 s deadline, early-exit check, output collection),
// so a competing start always settles first.
constexpr std::chrono::seconds startLockPatience{35};

// Two launchers started together must not both find nothing running and both start: the start
// lock is held from the check until the Java program shows in the process table. Only those who
// may start the program can open the lock, so no one else can hold a start up, and a start that
// cannot have it starts nothing.
void start(const LauncherTraits& traits, const ProcessMonitor& monitor, const std::string& name,
           const InstalledClient& client, const std::string& jreBin, const std::vector<std::string>& jvmArgs,
           bool background) {
  int64_t sharedGid = traits.groupSharesStartLock ? client.OsGroupId : FolderLock::kRootOnly;
  std::string lockName = name + ".lock";
  auto lock = FolderLock::Acquire(client.RunDir, lockName, sharedGid, startLockPatience);
  if (!lock.ok()) {
    std::string lockPath = JoinPath({client.RunDir, lockName});
    HandleGlobalError(CausedFatalf(ExitError, lock.error(), "Unable to lock '%s'", lockPath));
  }
  auto pid = monitor.GetRunningPid();
  if (!pid.ok() && !pid.error().Is(ProcessNotFound)) HandleGlobalError(pid.error());
  if (pid.ok()) HandleGlobalError(Fatalf(ExitAlreadyRunning, "%s is already running as process %d", name, *pid));
  if (traits.prepareStart != nullptr) HandleGlobalError(traits.prepareStart().error());
  HandleGlobalError(
      Execute(jreBin, client.InstallDir, jvmArgs, traits.defaultUmask, client.OsGroupId, background).error());
}

}  // namespace

void RunLauncher(const LauncherTraits& traits, LauncherState state, const std::vector<std::string>& args) {
  auto words = state.parser.Parse(args);
  if (!words.ok()) SilentHandleGlobalError(words.error());
  const LauncherOptions& options = state.options;
  InitLogger(options.Verbose);

  state.installedClient = loadInstallation(traits, options);
  const InstalledClient& client = state.installedClient;
  HandleGlobalError(traits.checkPrivileges(client).error());
  traits.fixGroups();
  client.CreateRunDir();

  auto jreBin = GetJavaExecutable(options.JreDir, client.InstallDir);
  HandleGlobalError(jreBin.error());
  if (traits.logInstalledClient) Log(1, "installedClient=%s", FormatInstalledClient(client));

  std::string name = BinName();
  std::string pidFile = JoinPath({client.RunDir, name + ".pid"});
  std::vector<std::string> jvmArgs = javaArguments(traits, client, pidFile, *words);
  ProcessMonitor monitor = NewProcessMonitor(pidFile, client.OsGroupId, traits.isOurOwner);

  if (options.Query) {
    if (options.Kill) HandleGlobalError(Fatal(ExitInvalidUsage, "Cannot specify both -q and -k"));
    query(monitor, name);
  } else if (options.Kill) {
    HandleGlobalError(monitor.KillRunningProcess().error());
  } else {
    start(traits, monitor, name, client, *jreBin, jvmArgs, options.Background);
  }
}

}  // namespace hx::common
