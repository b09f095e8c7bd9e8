/*
 * Reads the descriptor, retrying reads interrupted by a signal; any other failure becomes a file
 * error naming the path.
 */
#include "cli/byteReader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hx::cli {

common::Result<size_t> FdReader::Read(char* buf, size_t len) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return common::NewFileError("read", path_, errno);
  }
}

}  // namespace hx::cli
