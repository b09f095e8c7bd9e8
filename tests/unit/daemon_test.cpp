/*
 * Checks the environment marker entry. withDaemonMarker puts the marker in place of the first
 * entry named _HX_DO_DAEMON_EXEC_, drops any later entries with that name, and appends the marker
 * when there is none. getCleanDaemonEnv removes only the first entry that equals the marker
 * exactly.
 */
#include "common/daemon.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

using Env = std::vector<std::string>;
// The whole NAME=VALUE string is what both functions compare.
const std::string marker = "_HX_DO_DAEMON_EXEC_=GO_GO_GO";

// For example, {"A=1", "_HX_DO_DAEMON_EXEC_=x", "B=2", "_HX_DO_DAEMON_EXEC_=y"} becomes {"A=1",
// marker, "B=2"}. Entries whose name only starts with it, or that have no "=", are left alone, and
// the marker is appended.
TEST(DaemonEnvTest, MarkerIsAppendedOrTakesThePlaceOfItsName) {
  struct {
    Env in, want;
  } cases[] = {
      {{}, {marker}},
      {{"A=1", "B=2"}, {"A=1", "B=2", marker}},
      {{"A=1", "_HX_DO_DAEMON_EXEC_=x", "B=2", "_HX_DO_DAEMON_EXEC_=y"}, {"A=1", marker, "B=2"}},
      {{"_HX_DO_DAEMON_EXEC_X=1", "_HX_DO_DAEMON_EXEC_"}, {"_HX_DO_DAEMON_EXEC_X=1", "_HX_DO_DAEMON_EXEC_", marker}},
  };
  for (const auto& c : cases) EXPECT_EQ(withDaemonMarker(c.in), c.want) << testing::PrintToString(c.in);
}

// The match is exact: a trailing space or a change of case is kept, and a second copy of the
// marker survives.
TEST(DaemonEnvTest, CleanEnvironmentDropsOnlyTheFirstExactMarker) {
  struct {
    Env in, want;
  } cases[] = {
      {{}, {}},
      {{"A=1", marker, "B=2", marker}, {"A=1", "B=2", marker}},
      {{"_HX_DO_DAEMON_EXEC_=GO_GO_GO ", "_HX_DO_DAEMON_EXEC_=go_go_go", "A="},
       {"_HX_DO_DAEMON_EXEC_=GO_GO_GO ", "_HX_DO_DAEMON_EXEC_=go_go_go", "A="}},
  };
  for (const auto& c : cases) EXPECT_EQ(getCleanDaemonEnv(c.in), c.want) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace hx::common
