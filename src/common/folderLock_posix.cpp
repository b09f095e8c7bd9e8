#include "common/folderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace hx::common {

Result<FolderLock> FolderLock::Acquire(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return NewFileError("open", dir, errno);
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return NewFileError("flock", dir, errno);
  return FolderLock(std::move(fd));
}

}  // namespace hx::common
