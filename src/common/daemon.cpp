/*
 * Runs the background-copy side of daemon start-up. When DaemonCheck finds the marker variable set
 * to the expected value, the process resets any set-id ids to the real ones, reads one framed
 * command from descriptor 3 and execs it with the marker entry removed from the environment. Any
 * failure prints a message on standard error and exits with ExitError. withDaemonMarker and
 * getCleanDaemonEnv add and remove that marker entry.
 */
#include "common/daemon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/daemonFrame.h"
#include "common/fatalError.h"
#include "common/fd.h"
#include "common/pipeio.h"

extern char** environ;

namespace hx::common {

namespace {

// Fixed descriptor numbers at which a copy expects its hand-off channels.
constexpr int cmdFd = 3;
constexpr int statusFd = 4;

bool hasName(const std::string& entry, const std::string& name) {
  // Matches "NAME=" as a prefix, so an entry that is the bare name without '=' does not count.
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

[[noreturn]] void failCopy(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  Exit(ExitError);
}

// A copy started through someone else's set-id bit must not run a program of the
// caller's choosing with the borrowed ids; a genuine copy has them equal already.
Status dropBorrowedIds() {
  gid_t rgid = ::getgid();
  // Groups are reset before the user, the usual order, because giving up a privileged user id
  // first can leave no right to change group ids.
  if (::getegid() != rgid && ::setregid(rgid, rgid) != 0) return NewSyscallError("setregid", errno);
  uid_t ruid = ::getuid();
  if (::geteuid() != ruid && ::setreuid(ruid, ruid) != 0) return NewSyscallError("setreuid", errno);
  return {};
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// execve takes C strings: an embedded NUL would silently cut a word short.
int execCommand(const DaemonCommand& cmd, const std::vector<std::string>& env) {
  if (hasNul(cmd.Executable)) return EINVAL;
  std::vector<char*> argv, envp;
  for (const auto& a : cmd.Args) {
    if (hasNul(a)) return EINVAL;
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execve(cmd.Executable.c_str(), argv.data(), envp.data());
  return errno;
}

}  // namespace

std::vector<std::string> currentEnviron() {
  std::vector<std::string> env;
  // Also handles a null environ, which yields an empty list.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> withDaemonMarker(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  bool placed = false;
  for (const auto& entry : env) {
    // For example, {A=1, NAME=x, B=2, NAME=y} gives {A=1, marker, B=2}: the first entry is
    // replaced in place and the later one is dropped.
    if (!hasName(entry, daemonMarkerName)) {
      out.push_back(entry);
    } else if (!placed) {
      out.push_back(daemonMarkerEntry);
      placed = true;
    }
  }
  if (!placed) out.push_back(daemonMarkerEntry);
  return out;
}

std::vector<std::string> getCleanDaemonEnv(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  bool removed = false;
  for (const auto& entry : env) {
    // Only an entry equal to the exact marker is removed, so a marker name with another value
    // stays.
    if (!removed && entry == daemonMarkerEntry) {
      removed = true;
      continue;
    }
    out.push_back(entry);
  }
  return out;
}

void DaemonCheck() {
  const char* marker = ::getenv(daemonMarkerName);
  // Any other value of the variable, or its absence, leaves the process untouched.
  if (marker == nullptr || std::strcmp(marker, daemonMarkerValue) != 0) return;

  if (Status s = dropBorrowedIds(); !s.ok()) {
    failCopy("Error executing daemon commandline: " + s.error().Text() + "\n");
  }
  (void)SetCloexec(cmdFd, true);
  (void)SetCloexec(statusFd, true);

  FdReader in(cmdFd, "|3");
  Result<DaemonCommand> cmd = readJsonMsg(in);
  if (!cmd.ok()) failCopy("Error reading daemon commandline: " + cmd.error().Text() + "\n");

  // execCommand comes back only if exec failed, so reaching the next line always means failure.
  int err = execCommand(*cmd, getCleanDaemonEnv(currentEnviron()));
  failCopy(Sprintf("Error executing daemon commandline '%s': %s\n", cmd->Executable, ErrnoText(err)));
}

}  // namespace hx::common
