#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace hx::test {

// A stand-in java program. "-version" succeeds; any other start writes, next to the pid
// file named by -Dcom.corvane.pidFile=, PIDFILE.args (its arguments, one a line) and
// PIDFILE.state (umask, effective and real group id), then its pid into PIDFILE, and runs
// until SIGTERM. It never execs, so its command line stays what the monitor looks for.
extern const char* const kStandInJava;
// Answers "-version" but ends at once with status 1 when started for real.
extern const char* const kFailingJava;

#ifdef HX_THREADED_JAVA_PATH
// A java script that answers "-version" and otherwise goes on as the threaded stand-in in this
// mode ("thread" or "first-ends", see tests/tools/hx_threaded_java.c), with its own path and
// arguments after the mode.
std::string ThreadedJava(const std::string& mode);
#endif

// A throw-away installation: INSTALL/bin holds hard links of the built executable (copies where
// no link can be made). A test that changes an installed file itself (mode, owner, set-gid bit)
// makes its own copy (InstallSetgidCopy), so that the build's file never changes.
// Settings files are written only when a test asks for them.
class Installation {
 public:
  Installation();
  // Stops every stand-in java still running for this installation.
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return dir_ / rel; }

  // Puts the executable at bin/<name>: a hard link (a symbolic one would change where it runs from).
  std::string Install(const std::string& name);
  // Puts the executable at the path rel below the root, as Install does.
  std::string InstallAt(const std::string& rel);
  // Writes setup.properties from key/value pairs.
  void SetupProperties(const std::map<std::string, std::string>& values);
  void Write(const std::string& rel, const std::string& content, mode_t mode = 0644);

  // A launcher's installation folder at rel ("" for the root): qxjre/jre/bin/java (the given
  // script), lib/app.jar, conf/, and setup.properties naming conf, the run folder root/run
  // (not created) and the group. Extra keys are added or replace these.
  void LayOutLauncher(const std::string& rel, const std::string& group, const std::string& java = kStandInJava,
                      const std::map<std::string, std::string>& extra = {});
  // root/run/<program>.pid.
  std::string PidFile(const std::string& program) const { return dir_ / ("run/" + program + ".pid"); }

  // Pids of the stand-in javas running with a pid file of this installation.
  std::vector<int> RunningJavas() const;
  void KillStandIns() const;

 private:
  std::vector<int> matchingProcesses() const;

  TempDir dir_;
};

}  // namespace hx::test
