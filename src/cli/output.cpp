#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/pipeio.h"

namespace hx::cli {
namespace {

// Bypasses stdio so a failed write leaves nothing buffered for the flush at exit.
void writeAll(FILE* out, const std::string& text) {
  // A reader that went away must not end the process: the command's result stands.
  common::SigpipeIgnored ignored;
  std::fflush(out);
  int fd = fileno(out);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void PrintOut(const std::string& text) { writeAll(stdout, text); }

void PrintNotice(const std::string& text) { writeAll(stderr, text); }

}  // namespace hx::cli
