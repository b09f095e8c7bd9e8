#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>

namespace hx::common {

Result<Pipe> MakePipe() {
  int fds[2];
  // pipe2 sets close-on-exec on both ends in the same call that creates them.
  if (::pipe2(fds, O_CLOEXEC) != 0) return NewSyscallError("pipe", errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace hx::common
