#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>

namespace hx::common {

// Creates the pipe, then marks each end close-on-exec; if marking fails, the Fd destructors close
// both ends.
Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe(fds) != 0) return NewSyscallError("pipe", errno);
  Pipe p{Fd(fds[0]), Fd(fds[1])};
  HX_RETURN_IF_ERROR(SetCloexec(p.read.get(), true));
  HX_RETURN_IF_ERROR(SetCloexec(p.write.get(), true));
  return p;
}

}  // namespace hx::common
