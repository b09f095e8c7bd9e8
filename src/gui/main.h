#pragma once

#include <string>
#include <vector>

#include "common/client.h"
#include "common/cmdline.h"
#include "common/error.h"
#include "common/launcher.h"
#include "common/proc_table.h"

namespace hx::gui {

using GuiOptions = common::LauncherOptions;

// File-creation mask of the GUI: nothing for others.
inline constexpr int DEFAULT_UMASK = 007;

// Process-wide state of the GUI launcher.
extern GuiOptions options;
extern common::Parser parser;
extern common::InstalledClient installedClient;

// args[0] is the first command-line word; it names the program and is never parsed.
void Main(const std::vector<std::string>& args);

// Every GUI the launcher starts has the installation's group as its real group, whoever started
// it. The effective group proves nothing: the set-group-id launcher lends it to anyone.
bool isOurOwner(const common::ProcessCredentials& owner, int64_t osGroupId);

// Root or a member of the installation's group (else the membership request), then the
// installation's group as effective group for everybody.
common::Status checkPrivileges(const common::InstalledClient& client);

}  // namespace hx::gui
