#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "common/error.h"

namespace hx::common {

// Whether the real user belongs to the group, by the user database (primary group included).
// Any failed look-up gives false.
bool IsInGroup(int64_t gid);
// The same for any user.
bool IsUserInGroup(uid_t uid, int64_t gid);

// Asks the administrator, through the platform's dialogs, to add the real user to the group.
// On success confirms it and ends the process with exit code 0; otherwise returns the error.
[[nodiscard]] Error TryAddUserToGroup(const std::string& groupName, const std::string& installDir);

}  // namespace hx::common
