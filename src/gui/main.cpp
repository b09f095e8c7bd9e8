/*
 * Runs the GUI launcher. The shared launcher gets traits with a Resources suffix, logging of the
 * installed client, a start lock shared with the group, the common group fix and no step before
 * start. This file supplies the ownership test and the privilege check.
 */
#include "gui/main.h"

#include "common/fatalError.h"
#include "common/misc.h"
#include "common/proc.h"
#include "common/user.h"
#include "gui/javacmd.h"

namespace hx::gui {

GuiOptions options;
common::Parser parser(common::LauncherOptionList(options, "GUI"));
common::InstalledClient installedClient;

namespace {

const common::LauncherTraits traits{
    .suffix = "Resources",
    .defaultUmask = DEFAULT_UMASK,
    .logInstalledClient = true,
    .groupSharesStartLock = true,
    .isOurOwner = isOurOwner,
    .checkPrivileges = checkPrivileges,
    .fixGroups = common::FixGroups,
    .prepareStart = nullptr,
    .parseProperties = parseGuiProperties,
    .getClasspath = getClasspath,
    .standardJvmArgs = standardJvmArgs,
    .mainClass = mainClass,
    .buildJvmArgs = buildJvmArgs,
};

}  // namespace

void Main(const std::vector<std::string>& args) {
  common::RunLauncher(traits, {parser, options, installedClient}, args);
}

bool isOurOwner(const common::ProcessCredentials& owner, int64_t osGroupId) {
  return owner.realGid == osGroupId;
}

common::Status checkPrivileges(const common::InstalledClient& client) {
  // A non-root caller outside the installation's group gets only the membership request; this
  // branch never returns success.
  if (!common::IsRoot() && !common::IsInGroup(client.OsGroupId)) {
    // Returns only on failure; a granted membership ends the process.
    common::Error err = common::TryAddUserToGroup(client.OsGroup, client.InstallDir);
    return common::Fatal(common::ExitError, err.Text());
  }
  // Root skips the membership step but is checked here as well, so the set-group-id group must be
  // in effect for everybody.
  if (!common::IsEffectiveGroup(static_cast<gid_t>(client.OsGroupId))) {
    return common::Fatalf(common::ExitError, "%s must be run with effective group %s (check setgid bit)",
                          common::BinName(), client.OsGroup);
  }
  return {};
}

}  // namespace hx::gui
