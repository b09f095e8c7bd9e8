/*
 * Opens /dev/null and toggles the close-on-exec flag on existing descriptors.
 */
#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>

namespace hx::common {

Result<Fd> OpenDevNull(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return NewFileError("open", "/dev/null", errno);
  return Fd(fd);
}

Status SetCloexec(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return NewSyscallError("fcntl", errno);
  // Reads and then rewrites the descriptor flags, so flags other than FD_CLOEXEC are kept.
  flags = on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
  if (::fcntl(fd, F_SETFD, flags) != 0) return NewSyscallError("fcntl", errno);
  return {};
}

}  // namespace hx::common
