/*
 * Checks a table of process credentials against the service launcher's and the GUI launcher's
 * isOurOwner, both given the same group id. Each row holds the expected answer of both checks, so
 * the two rules can be read side by side.
 */
#include "common/launcher.h"

#include <gtest/gtest.h>

#include "daemon/main.h"
#include "gui/main.h"

namespace hx {
namespace {

using common::ProcessCredentials;

// Which processes each launcher may take for its own Java program.
TEST(LauncherOwnerTest, ServiceNeedsRealRootAndGuiTheInstallationsGroup) {
  // staff is the group id both checks are given; rows either match it or differ from it.
  constexpr int64_t staff = 50;
  struct {
    const char* name;
    ProcessCredentials owner;  // real uid, effective uid, real gid, effective gid
    bool service, gui;
  } cases[] = {
      {"root of the group", {0, 0, staff, staff}, true, true},
      {"root of another group", {0, 0, 0, 0}, true, false},
      {"root with only the effective group", {0, 0, 0, staff}, true, false},
      {"root with only the real group", {0, 0, staff, 0}, true, true},
      {"user of the group", {501, 501, staff, staff}, false, true},
      {"user of another group", {501, 501, 20, 20}, false, false},
      {"set-gid launcher run by a non-member", {501, 501, 20, staff}, false, false},
      {"set-uid root run by a user", {501, 0, 20, 20}, false, false},
      {"root that took a user's uid", {0, 501, 20, 20}, true, false},
  };
  for (const auto& c : cases) {
    // In these rows the service check follows the real uid alone. Set-uid root run by a user (real
    // 501, effective 0) is refused. Root that took a user's uid is accepted.
    EXPECT_EQ(daemon::isOurOwner(c.owner, staff), c.service) << c.name;
    // The GUI check follows the real gid alone. A set-gid launcher whose effective gid alone is
    // staff is refused, and so is root of another group.
    EXPECT_EQ(gui::isOurOwner(c.owner, staff), c.gui) << c.name;
  }
}

}  // namespace
}  // namespace hx
