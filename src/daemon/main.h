#pragma once

#include <string>
#include <vector>

#include "common/client.h"
#include "common/cmdline.h"
#include "common/error.h"
#include "common/launcher.h"
#include "common/proc_table.h"

namespace hx::daemon {

using DaemonOptions = common::LauncherOptions;

// File-creation mask of the service: no group write, nothing for others.
inline constexpr int DEFAULT_UMASK = 027;

// Process-wide state of the service launcher.
extern DaemonOptions options;
extern common::Parser parser;
extern common::InstalledClient installedClient;

// args[0] is the first command-line word; it names the program and is never parsed.
void Main(const std::vector<std::string>& args);

// The service is started only by root: only a process with real uid 0 can be it.
bool isOurOwner(const common::ProcessCredentials& owner, int64_t osGroupId);

// Only root may run the service launcher.
common::Status checkPrivileges(const common::InstalledClient& client);

// Moves the effective group id to the real one; a failure is only logged.
void fixGroups();

// Makes the real user id root too, just before the service is started; fatal (exit 2) when it
// cannot be done.
common::Status becomeRoot();

}  // namespace hx::daemon
