#include "common/folderLock.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace hx::common {
namespace {

TEST(FolderLockTest, SecondHolderGivesUpAfterItsPatience) {
  test::TempDir dir;
  auto first = FolderLock::Acquire(dir.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(first.ok()) << first.error().Text();
  // A second open file description conflicts even within one process.
  auto second = FolderLock::Acquire(dir.path(), std::chrono::milliseconds(200));
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(IsErrno(second.error(), EWOULDBLOCK)) << second.error().Text();
}

TEST(FolderLockTest, LockIsFreedWithItsHolder) {
  test::TempDir dir;
  { auto first = FolderLock::Acquire(dir.path(), std::chrono::milliseconds(0)); ASSERT_TRUE(first.ok()); }
  EXPECT_TRUE(FolderLock::Acquire(dir.path(), std::chrono::milliseconds(0)).ok());
  EXPECT_FALSE(FolderLock::Acquire(dir.path() + "/missing", std::chrono::milliseconds(0)).ok());
}

}  // namespace
}  // namespace hx::common
