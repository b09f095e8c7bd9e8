#include "common/folderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/filepath.h"
#include "common/folderWalk.h"
#include "common/logger.h"
#include "common/user.h"

namespace hx::common {

namespace {

using Clock = std::chrono::steady_clock;

// Whoever owns the lock file, or the folder that holds it, can let anyone take the lock.
bool mayOwn(uid_t owner, int64_t sharedGid) {
  if (owner == 0) return true;
  if (sharedGid == FolderLock::kRootOnly) return false;
  return owner == ::getuid() || IsUserInGroup(owner, sharedGid);
}

std::string owners(int64_t sharedGid) {
  return sharedGid == FolderLock::kRootOnly ? "root" : Sprintf("root or a member of group %d", sharedGid);
}

Status checkFolder(const Fd& dir, const std::string& path, int64_t sharedGid) {
  struct stat st;
  if (::fstat(dir.get(), &st) != 0) return NewFileError("stat", path, errno);
  if (!mayOwn(st.st_uid, sharedGid)) {
    return Errorf("%s is owned by user %d, not by %s", path, st.st_uid, owners(sharedGid));
  }
  if ((st.st_mode & S_IWOTH) != 0) return Errorf("%s may be written by anyone", path);
  return {};
}

Status checkLockFile(const struct stat& st, const std::string& path, int64_t sharedGid) {
  if (!S_ISREG(st.st_mode)) return Errorf("%s is not a regular file", path);
  // Another name could lie where others can reach it.
  if (st.st_nlink != 1) return Errorf("%s has %d links", path, static_cast<int64_t>(st.st_nlink));
  if (!mayOwn(st.st_uid, sharedGid)) {
    return Errorf("%s is owned by user %d, not by %s", path, st.st_uid, owners(sharedGid));
  }
  if (sharedGid != FolderLock::kRootOnly && static_cast<int64_t>(st.st_gid) != sharedGid) {
    return Errorf("%s has group %d, not %d", path, st.st_gid, sharedGid);
  }
  mode_t others = sharedGid == FolderLock::kRootOnly ? 077 : 007;
  if ((st.st_mode & others) != 0) {
    return Errorf("%s may be opened by others than %s (mode %04o)", path, owners(sharedGid),
                  st.st_mode & 07777);
  }
  return {};
}

Result<Fd> openLockFile(int dir, const std::string& name, const std::string& path, int64_t sharedGid) {
  mode_t mode = sharedGid == FolderLock::kRootOnly ? 0600 : 0660;
  // A file removed between the two opens is made again; a few rounds settle any honest race.
  for (int round = 0; round < 8; ++round) {
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.valid()) {
      // Exactly the group and mode meant, whatever the folder and the umask gave.
      if (sharedGid != FolderLock::kRootOnly &&
          ::fchown(fd.get(), static_cast<uid_t>(-1), static_cast<gid_t>(sharedGid)) != 0) {
        return NewFileError("chown", path, errno);
      }
      if (::fchmod(fd.get(), mode) != 0) return NewFileError("chmod", path, errno);
      return fd;
    }
    if (errno != EEXIST) return NewFileError("open", path, errno);
    // Whatever stands there is not followed and must not block the open; it is judged afterwards.
    fd.reset(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) return fd;
    if (errno == ELOOP) return Errorf("%s is a symbolic link", path);
    if (errno != ENOENT) return NewFileError("open", path, errno);
  }
  return NewFileError("open", path, ENOENT);
}

// True once locked, false when the deadline passed first.
Result<bool> lockBefore(const Fd& fd, const std::string& path, Clock::time_point deadline) {
  bool told = false;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return true;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return NewFileError("flock", path, err);
    if (Clock::now() >= deadline) return false;
    if (!told) Log(1, "Waiting for the lock on %s", path);
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return Sprintf("%d seconds", d.count() / 1000);
  return Sprintf("%d ms", d.count());
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<FolderLock> FolderLock::Acquire(const std::string& dir, const std::string& name, int64_t sharedGid,
                                       std::chrono::milliseconds patience) {
  HX_ASSIGN_OR_RETURN(OpenedFolder folder, OpenFolder(dir, MakeMissing::None, 0));
  HX_RETURN_IF_ERROR(checkFolder(folder.fd, dir, sharedGid));
  std::string path = JoinPath({dir, name});
  auto deadline = Clock::now() + patience;
  for (;;) {
    HX_ASSIGN_OR_RETURN(Fd fd, openLockFile(folder.fd.get(), name, path, sharedGid));
    struct stat held;
    if (::fstat(fd.get(), &held) != 0) return NewFileError("stat", path, errno);
    HX_RETURN_IF_ERROR(checkLockFile(held, path, sharedGid));
    HX_ASSIGN_OR_RETURN(bool locked, lockBefore(fd, path, deadline));
    if (!locked) return Errorf("another process has held it for %s", durationText(patience));
    // A lock on a file that no longer bears the name excludes no one who opens the name now.
    struct stat named;
    if (::fstatat(folder.fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, held)) {
      return FolderLock(std::move(fd));
    }
    if (Clock::now() >= deadline) return Errorf("%s was replaced while it was waited for", path);
  }
}

}  // namespace hx::common
