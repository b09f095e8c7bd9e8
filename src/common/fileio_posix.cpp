#include "common/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/fd.h"

namespace hx::common {

Result<std::string> ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return NewFileError("open", path, errno);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewFileError("read", path, errno);
    }
    data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace hx::common
