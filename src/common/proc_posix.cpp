/*
 * Prepares and starts a program. Execute changes directory, sets the umask, moves the real and
 * effective group to gid and then aligns the real group with the effective one, before either
 * replacing the process through execve or passing the command to Daemonize; each failure comes
 * back as a fatal error built with ExitError.
 */
#include "common/proc.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "common/daemon.h"
#include "common/fatalError.h"
#include "common/logger.h"

extern char** environ;

namespace hx::common {

namespace {

std::string joinWords(const std::vector<std::string>& words, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "" : sep) + words[i];
  return out;
}

// An id outside gid_t would wrap, and -1 would mean "leave unchanged".
bool validGid(int64_t gid) {
  return gid >= 0 && static_cast<uint64_t>(gid) < static_cast<uint64_t>(std::numeric_limits<gid_t>::max());
}

Status setGroup(int64_t gid) {
  gid_t egid = ::getegid();
  // When the effective group already matches, nothing is changed, so the real group is left to
  // FixGroups.
  if (static_cast<int64_t>(egid) == gid) {
    Log(3, "Egid is already %d", egid);
    return {};
  }
  // An out-of-range gid is reported as EINVAL without calling setregid.
  int err = !validGid(gid) ? EINVAL : (::setregid(static_cast<gid_t>(gid), static_cast<gid_t>(gid)) == 0 ? 0 : errno);
  if (err != 0) return CausedFatalf(ExitError, NewError(ErrnoText(err)), "Unable to set effective group to %d", gid);
  Log(3, "Set gid and egid to %d", gid);
  return {};
}

Status execForeground(const std::string& executable, const std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  // The pointers borrow argv's strings, which stay alive until execve runs; the trailing nullptr
  // ends the list as execve requires.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // Buffered stdio output would be lost once execve replaces the process image, so it is flushed
  // first.
  std::fflush(nullptr);
  ::execve(executable.c_str(), cargv.data(), environ);
  // Reached only when execve fails, so errno is still execve's.
  return CausedFatalf(ExitError, NewError(ErrnoText(errno)), "Unable to execute '%s'", executable);
}

}  // namespace

std::string processIdentity() {
  return Sprintf("pid=%d,uid=%d,euid=%d,gid=%d,egid=%d", ::getpid(), ::getuid(), ::geteuid(), ::getgid(),
                 ::getegid());
}

void FixGroups() {
  Log(3, "Process identity: %s", processIdentity());
  // Passing -1 as the effective id leaves the effective group as it is and changes only the real
  // one.
  if (::setregid(::getegid(), static_cast<gid_t>(-1)) != 0) {
    int err = errno;
    Log(1, "Unable to set real gid to effective gid (%s): %s", processIdentity(), ErrnoText(err));
    return;
  }
  Log(3, "Real gid set to effective gid (%s)", processIdentity());
}

Status Execute(const std::string& executable, const std::string& workingDir, const std::vector<std::string>& args,
               int umask, int64_t gid, bool background) {
  Log(2, "Changing to working directory '%s'", workingDir);
  if (::chdir(workingDir.c_str()) != 0) {
    return CausedFatalf(ExitError, NewError(ErrnoText(errno)), "Unable to change working directory to '%s'",
                        workingDir);
  }
  ::umask(static_cast<mode_t>(umask));
  HX_RETURN_IF_ERROR(setGroup(gid));
  FixGroups();

  // Word 0 of the new program's argv is the executable path itself.
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  Log(3, "Executing [\n        %s\n    ]", joinWords(argv, "\n        "));
  if (!background) return execForeground(executable, argv);
  Status started = Daemonize(executable, argv);
  if (!started.ok()) return CausedFatalf(ExitError, started.error(), "Unable to execute '%s' as a daemon", executable);
  return {};
}

}  // namespace hx::common
