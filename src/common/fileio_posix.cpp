/*
 * Reads files whole through readAll, which appends 64 KiB chunks until read returns 0 and retries
 * reads interrupted by signals.
 */
#include "common/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd.h"

namespace hx::common {

namespace {

Result<std::string> readAll(const Fd& fd, const std::string& path) {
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

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return NewFileError("open", path, errno);
  return readAll(fd, path);
}

Result<std::string> ReadRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return NewFileError("open", path, errno);
  struct stat st;
  // fstat on the open descriptor checks the very file that will be read, not a path that could
  // change in between.
  if (::fstat(fd.get(), &st) != 0) return NewFileError("stat", path, errno);
  // A folder is left to its read, which fails with the usual file error.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Errorf("%s is not a regular file", path);
  return readAll(fd, path);
}

}  // namespace hx::common
