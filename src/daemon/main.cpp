#include "daemon/main.h"

#include <cerrno>
#include <unistd.h>

#include "common/fatalError.h"
#include "common/logger.h"
#include "common/misc.h"
#include "daemon/javacmd.h"

namespace hx::daemon {

DaemonOptions options;
common::Parser parser(common::LauncherOptionList(options, "service"));
common::InstalledClient installedClient;

namespace {

const common::LauncherTraits traits{
    .suffix = "",
    .defaultUmask = DEFAULT_UMASK,
    .logInstalledClient = false,
    .groupSharesStartLock = false,
    .isOurOwner = isOurOwner,
    .checkPrivileges = checkPrivileges,
    .fixGroups = fixGroups,
    .prepareStart = becomeRoot,
    .parseProperties = parseServiceProperties,
    .getClasspath = getClasspath,
    .standardJvmArgs = standardJvmArgs,
    .mainClass = mainClass,
    .buildJvmArgs = buildJvmArgs,
};

}  // namespace

void Main(const std::vector<std::string>& args) {
  common::RunLauncher(traits, {parser, options, installedClient}, args);
}

bool isOurOwner(const common::ProcessCredentials& owner, int64_t) { return owner.realUid == 0; }

common::Status checkPrivileges(const common::InstalledClient&) {
  if (!common::IsRoot()) return common::Fatalf(common::ExitError, "%s must be run as root", common::BinName());
  return {};
}

void fixGroups() {
  gid_t real = ::getgid();
  if (real == ::getegid()) return;
  if (::setregid(static_cast<gid_t>(-1), real) != 0) {
    common::Log(3, "Unable to set effective gid to real gid: %s", common::ErrnoText(errno));
    return;
  }
  common::Log(3, "Set effective gid to real gid");
}

// Root only as the effective id (a set-user-id copy, or an id lent otherwise) passes the check,
// but the service must run as root in full: only a real uid of 0 counts as ours, and the
// background copy gives back an effective id that differs from the real one.
// Not setuid(0): without the capability to change ids it succeeds by setting the effective id
// alone, whereas the real id may always take the effective one's value.
common::Status becomeRoot() {
  if (::getuid() == 0) return {};
  int err = ::setreuid(0, 0) == 0 ? 0 : errno;
  if (err == 0 && (::getuid() != 0 || ::geteuid() != 0)) err = EPERM;
  if (err != 0) {
    return common::CausedFatal(common::ExitError, common::NewSyscallError("setreuid", err),
                               "Unable to set real uid to 0");
  }
  common::Log(3, "Set real uid to 0");
  return {};
}

}  // namespace hx::daemon
