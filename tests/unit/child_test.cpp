/*
 * Tests RunChild. It captures the child's standard output and standard error into one string, in
 * the order written, and reports a nonzero exit as failure. It gives an error text when the
 * program cannot be started. With dropEffectiveGroup, the child runs with the real group while the
 * caller keeps its effective group.
 */
#include "common/child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace hx::common {
namespace {

TEST(RunChild, CapturesOutputAndReportsWhatCouldNotStart) {
  auto ran = RunChild({.program = "sh", .argv = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
  ASSERT_TRUE(ran.ok()) << ran.error().Text();
  EXPECT_EQ(ran->output, "out\nerr\n");
  EXPECT_FALSE(ran->Success());

  auto missing = RunChild({.program = "/nonexistent/java", .argv = {"/nonexistent/java", "-version"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "fork/exec /nonexistent/java: no such file or directory");
}

// A set-group-id launcher runs its children with its real group, and only the child drops it.
TEST(RunChild, DropsTheEffectiveGroupForTheChildOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change its effective group";
  // Root may set any effective group, so an arbitrary id 4242 above the real one serves as a group
  // distinct from it.
  const gid_t real = ::getgid(), other = real + 4242;
  ASSERT_EQ(::setegid(other), 0);
  auto dropped = RunChild({.program = "id", .argv = {"id", "-g"}, .dropEffectiveGroup = true});
  auto kept = RunChild({.program = "id", .argv = {"id", "-g"}});
  gid_t after = ::getegid();
  // The group is restored before any ASSERT, so a failing check cannot leave the test process with
  // the changed group.
  ASSERT_EQ(::setegid(real), 0);
  ASSERT_TRUE(dropped.ok() && kept.ok());
  EXPECT_EQ(dropped->output, std::to_string(real) + "\n");
  EXPECT_EQ(kept->output, std::to_string(other) + "\n");
  // after shows that the dropping run did not change the test process's own effective group.
  EXPECT_EQ(after, other);
}

}  // namespace
}  // namespace hx::common
