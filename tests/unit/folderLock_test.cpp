/*
 * Checks FolderLock::Acquire, which opens or creates a named lock file in a folder and locks it,
 * giving up after the given wait with the reason. The tests chown files to other users and fork
 * children that turn into nobody (65534) to see who could open what, so they need root. Acquire
 * refuses a lock file or folder that others could open, replace or rename, and names the reason in
 * the error. It creates the file as 0600 for root alone, or 0660 for a sharing group, whatever the
 * umask. The lock lasts as long as the returned value.
 */
#include "common/folderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace hx::common {
namespace {

using std::chrono::milliseconds;

// Looks up group staff; when it is missing, the test fails and -1 is returned.
int64_t staffGid() {
  struct group* g = ::getgrnam("staff");
  EXPECT_NE(g, nullptr);
  return g != nullptr ? g->gr_gid : -1;
}

// Whether the user nobody, without groups, can open the file for reading (and so lock it).
bool nobodyCanOpen(const std::string& path) {
  // The child drops supplementary groups, then its group, then its user. The user must go last,
  // because once it is nobody it can no longer change its groups. Exit 2 means the switch failed,
  // 0 means the open succeeded, and 1 means it was refused.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    ::_exit(::open(path.c_str(), O_RDONLY | O_NONBLOCK) >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit 2 counts as a test failure, not as a refusal to open.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FolderLockTest, SecondHolderGivesUpAfterItsPatienceWithTheReason) {
  test::TempDir dir;
  // The first holder takes the lock at once.
  auto first = FolderLock::Acquire(dir.path(), "x.lock", FolderLock::kRootOnly, milliseconds(0));
  ASSERT_TRUE(first.ok()) << first.error().Text();
  // A second open file description conflicts even within one process.
  auto second = FolderLock::Acquire(dir.path(), "x.lock", FolderLock::kRootOnly, milliseconds(200));
  ASSERT_FALSE(second.ok());
  // The waiting time the second holder used is part of the error text.
  EXPECT_EQ(second.error().Text(), "another process has held it for 200 ms");
}

TEST(FolderLockTest, LockIsFreedWithItsHolder) {
  test::TempDir dir;
  {
    auto first = FolderLock::Acquire(dir.path(), "x.lock", FolderLock::kRootOnly, milliseconds(0));
    ASSERT_TRUE(first.ok());
  }
  // Once the first result has gone out of scope the lock is free again.
  EXPECT_TRUE(FolderLock::Acquire(dir.path(), "x.lock", FolderLock::kRootOnly, milliseconds(0)).ok());
  auto missing = FolderLock::Acquire(dir / "missing", "x.lock", FolderLock::kRootOnly, milliseconds(0));
  ASSERT_FALSE(missing.ok());
  // A missing folder is not created; the error is the open error for the folder's own path.
  EXPECT_EQ(missing.error().Text(), "open " + dir / "missing" + ": no such file or directory");
}

// The lock file is made for those the lock is for alone, whatever the umask: no one else can
// open it, so no one else can hold a start up. Nobody can still open the folder.
TEST(FolderLockTest, LockFileIsMadeForItsHoldersAlone) {
  // A umask of 0 makes the file's mode come from Acquire alone; the old umask is set back at the
  // end.
  mode_t oldMask = ::umask(0);
  struct {
    int64_t sharedGid;
    mode_t mode;
  } cases[] = {{FolderLock::kRootOnly, 0600}, {staffGid(), 0660}};
  for (const auto& c : cases) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0775), 0);
    auto lock = FolderLock::Acquire(dir.path(), "x.lock", c.sharedGid, milliseconds(0));
    ASSERT_TRUE(lock.ok()) << lock.error().Text();
    struct stat st;
    ASSERT_EQ(::lstat((dir / "x.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.sharedGid;
    EXPECT_EQ(st.st_uid, 0u);
    if (c.sharedGid != FolderLock::kRootOnly) {
      EXPECT_EQ(static_cast<int64_t>(st.st_gid), c.sharedGid);
    }
    // Nobody can open the 0775 folder but not the lock file inside it.
    EXPECT_TRUE(nobodyCanOpen(dir.path()));
    EXPECT_FALSE(nobodyCanOpen(dir / "x.lock")) << c.sharedGid;
  }
  ::umask(oldMask);
}

// Whatever stands in the lock file's place that others could open or swap is refused, the
// reason named; nothing is locked or changed.
TEST(FolderLockTest, LockFileThatOthersCouldHoldIsRefused) {
  // Each case sets up one hostile state. Acquire must fail with the exact reason, and the lock
  // file's mode and owner must stay as they were.
  int64_t staff = staffGid();
  struct {
    const char* name;
    int64_t sharedGid;
    void (*prepare)(const std::string& dir, const std::string& lock);
    // %P stands for the temporary folder, the parent of the run folder.
    std::string want;  // %D the folder, %L the lock file
  } cases[] = {
      {"link", FolderLock::kRootOnly,
       [](const std::string& dir, const std::string& lock) {
         test::WriteFile(dir + "/target", "", 0600);
         ASSERT_EQ(::symlink((dir + "/target").c_str(), lock.c_str()), 0);
       },
       "%L is a symbolic link"},
      {"fifo", FolderLock::kRootOnly,
       [](const std::string&, const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       "%L is not a regular file"},
      {"folder", FolderLock::kRootOnly,
       [](const std::string&, const std::string& lock) { ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0); },
       "%L is not a regular file"},
      {"hard link", FolderLock::kRootOnly,
       [](const std::string& dir, const std::string& lock) {
         test::WriteFile(lock, "", 0600);
         ASSERT_EQ(::link(lock.c_str(), (dir + "/other").c_str()), 0);
       },
       "%L has 2 links"},
      {"another owner", FolderLock::kRootOnly,
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "", 0600);
         ASSERT_EQ(::chown(lock.c_str(), 65534, 0), 0);
       },
       "%L is owned by user 65534, not by root"},
      {"group may open", FolderLock::kRootOnly,
       [](const std::string&, const std::string& lock) { test::WriteFile(lock, "", 0640); },
       "%L may be opened by others than root (mode 0640)"},
      {"anyone may open", 0,
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "", 0664);
         ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
       },
       "%L may be opened by others than root or a member of group 0 (mode 0664)"},
      {"another group", staff,
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "", 0660);
         ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
       },
       "%L has group 0, not " + std::to_string(staff)},
      {"non-member owner", staff,
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "", 0660);
         ASSERT_EQ(::chown(lock.c_str(), 65534, static_cast<gid_t>(staffGid())), 0);
       },
       "%L is owned by user 65534, not by root or a member of group " + std::to_string(staff)},
      {"folder of another", FolderLock::kRootOnly,
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chown(dir.c_str(), 65534, 0), 0); },
       "%D is owned by user 65534, not by root"},
      {"folder anyone may write", FolderLock::kRootOnly,
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chmod(dir.c_str(), 01777), 0); },
       "%D may be written by anyone"},
      // Whoever may change a folder on the way may swap the run folder for one of their own.
      {"way through a folder of another", FolderLock::kRootOnly,
       [](const std::string& dir, const std::string&) {
         // Making nobody own the run folder's parent lets nobody rename it.
         ASSERT_EQ(::chown(dir.substr(0, dir.rfind('/')).c_str(), 65534, 0), 0);
       },
       "not using %P: it is owned by user 65534 in a folder that others may write"},
      {"way through a folder the group may write", FolderLock::kRootOnly,
       [](const std::string& dir, const std::string&) {
         ASSERT_EQ(::chmod(dir.substr(0, dir.rfind('/')).c_str(), 0775), 0);
       },
       "not using %P: others than its owner may change it (mode 0775)"},
      {"folder of a member in a sticky folder", 65534,
       [](const std::string& dir, const std::string&) {
         // Even with a sticky parent, a run folder owned by nobody is refused when the sharing
         // group is nobody's group. The run folder served earlier only when root owned it.
         ASSERT_EQ(::chmod(dir.substr(0, dir.rfind('/')).c_str(), 01777), 0);
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
       },
       "not using %D: it is owned by user 65534 in a folder that others may write"},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    // The run folder sits one level down, so cases can change its parent.
    std::string dir = tmp / "run", lock = dir + "/x.lock";
    test::MakeDirs(dir, 0775);
    c.prepare(dir, lock);
    // Zero-initialised, so when no lock file exists both stats compare equal.
    struct stat before {};
    ::lstat(lock.c_str(), &before);
    auto got = FolderLock::Acquire(dir, "x.lock", c.sharedGid, milliseconds(0));
    ASSERT_FALSE(got.ok()) << c.name;
    std::string want = c.want;
    // Each placeholder is replaced with its path before the comparison.
    for (size_t at; (at = want.find("%L")) != std::string::npos;) want.replace(at, 2, lock);
    for (size_t at; (at = want.find("%D")) != std::string::npos;) want.replace(at, 2, dir);
    for (size_t at; (at = want.find("%P")) != std::string::npos;) want.replace(at, 2, tmp.path());
    EXPECT_EQ(got.error().Text(), want) << c.name;
    struct stat after {};
    ::lstat(lock.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
  }
}

// A member of the group that shares the lock may have made the file; nobody is a member of
// its own primary group.
TEST(FolderLockTest, FileOfAMemberServesTheGroupThatSharesIt) {
  test::TempDir tmp;
  std::string dir = tmp / "run";
  test::MakeDirs(dir, 0775);
  // The file is owned by nobody with group 65534 and mode 0660, and Acquire accepts it when 65534
  // is the sharing group.
  test::WriteFile(dir + "/x.lock", "", 0660);
  ASSERT_EQ(::chown((dir + "/x.lock").c_str(), 65534, 65534), 0);
  auto lock = FolderLock::Acquire(dir, "x.lock", 65534, milliseconds(0));
  EXPECT_TRUE(lock.ok()) << lock.error().Text();
}

// A sticky folder that anyone may write (/tmp) may hold the run folder: only its owner, root
// here, may rename it.
TEST(FolderLockTest, RootsFolderInAStickyFolderServes) {
  test::TempDir tmp;
  // The temporary folder is made world-writable and sticky; the run folder inside it is created by
  // root.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
  std::string dir = tmp / "run";
  test::MakeDirs(dir, 0775);
  auto lock = FolderLock::Acquire(dir, "x.lock", staffGid(), milliseconds(0));
  EXPECT_TRUE(lock.ok()) << lock.error().Text();
}

}  // namespace
}  // namespace hx::common
