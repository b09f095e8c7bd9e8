#include "common/groupScope.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/fatalError.h"
#include "support/tempdir.h"

namespace hx::common {
namespace {

using test::TempDir;

// In a child: nobody, with staff lent as effective (and saved) group, as a set-group-id
// executable lends it; each step's outcome goes to standard error for the parent to match.
void asNobodyWithLentGroup(gid_t lent, const std::string& groupOnlyFile, bool loseSavedGroup) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, lent, lent) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0) {
    ::_exit(99);
  }
  auto canRead = [&] {
    int fd = ::open(groupOnlyFile.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0 ? "read" : "denied";
  };
  std::fprintf(stderr, "lent:%s ", canRead());
  auto scope = RealGroupScope::Enter();
  if (!scope.ok()) ::_exit(98);
  std::fprintf(stderr, "entered:%s,%d ", canRead(), static_cast<int>(::getegid()));
  if (loseSavedGroup && ::setresgid(static_cast<gid_t>(-1), static_cast<gid_t>(-1), 65534) != 0) ::_exit(97);
  Status left = scope->Leave();
  if (!left.ok()) {
    std::fprintf(stderr, "%s exit %d\n", left.error().Text().c_str(), ExitCodeFor(left.error()));
    ::_exit(0);
  }
  std::fprintf(stderr, "left:%s,%d\n", canRead(), static_cast<int>(::getegid()));
  ::_exit(0);
}

TEST(RealGroupScopeDeathTest, ReadsWithTheRealGroupAndGivesTheLentOneBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const group* staff = ::getgrnam("staff");
  if (staff == nullptr) GTEST_SKIP() << "no group staff";
  const gid_t lent = staff->gr_gid;
  TempDir t;
  test::WriteFile(t / "secret", "x", 0640);
  ASSERT_EQ(::chown((t / "secret").c_str(), 0, lent), 0);
  const std::string gid = std::to_string(lent);

  EXPECT_EXIT(asNobodyWithLentGroup(lent, t / "secret", false), testing::ExitedWithCode(0),
              "^lent:read entered:denied,65534 left:read," + gid + "\n$");
  // Without the saved group the lent one cannot come back, and the caller is told so.
  EXPECT_EXIT(asNobodyWithLentGroup(lent, t / "secret", true), testing::ExitedWithCode(0),
              "^lent:read entered:denied,65534 Unable to restore effective gid " + gid +
                  " \\(setegid: operation not permitted\\) exit 2\n$");
}

}  // namespace
}  // namespace hx::common
