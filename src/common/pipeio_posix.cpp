/*
 * Descriptor reads and writes bounded by a steady-clock deadline, using waitReady to poll until
 * the descriptor is ready or time runs out. FdReader, WriteAll and ReadUntil name the operation
 * and descriptor in their errors, and a time-out reads "<op> <name>: i/o timeout". SigpipeIgnored
 * ignores SIGPIPE for its lifetime.
 */
#include "common/pipeio.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace hx::common {

namespace {

Error timeoutError(const std::string& op, const std::string& name) {
  return NewError(op + " " + name + ": i/o timeout");
}

// Waits until fd is ready for `events` or the deadline passes; false on time-out.
Result<bool> waitReady(int fd, short events, Deadline deadline, const std::string& op, const std::string& name) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast truncates, so less than a millisecond left counts as expired, e.g. 0.7 ms gives 0
    // and a time-out.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // Rounded up so a sub-millisecond remainder does not spin.
    int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return true;
    // On EINTR or a zero result the loop recomputes what is left, so the deadline still holds.
    if (n < 0 && errno != EINTR) return NewFileError(op, name, errno);
  }
}

}  // namespace

Result<size_t> FdReader::Read(char* buf, size_t n) {
  // Without a deadline the read blocks or not as the descriptor itself does.
  if (deadline_) {
    HX_ASSIGN_OR_RETURN(bool ready, waitReady(fd_, POLLIN, *deadline_, "read", name_));
    if (!ready) return timeoutError("read", name_);
  }
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) return NewFileError("read", name_, errno);
  }
}

Status WriteAll(int fd, const std::string& name, std::string_view data, Deadline deadline) {
  int flags = ::fcntl(fd, F_GETFL);
  // The descriptor stays non-blocking after return.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return NewFileError("write", name, errno);
  while (!data.empty()) {
    ssize_t k = ::write(fd, data.data(), data.size());
    if (k > 0) {
      data.remove_prefix(static_cast<size_t>(k));
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    // EAGAIN, or a zero-byte write, falls through to waiting for room before the deadline.
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return NewFileError("write", name, errno);
    HX_ASSIGN_OR_RETURN(bool ready, waitReady(fd, POLLOUT, deadline, "write", name));
    if (!ready) return timeoutError("write", name);
  }
  return {};
}

std::string ReadUntil(int fd, const std::string& name, Deadline deadline, Error& err) {
  FdReader r(fd, name, deadline);
  std::string out;
  char buf[4096];
  for (;;) {
    auto k = r.Read(buf, sizeof buf);
    if (!k.ok()) {
      err = k.error();
      return out;
    }
    // A zero-byte read is end of file, and err is left as the caller passed it.
    if (*k == 0) return out;
    out.append(buf, *k);
  }
}

SigpipeIgnored::SigpipeIgnored() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  // restore_ is set only when the old disposition was saved, so the destructor never installs an
  // unset one.
  restore_ = ::sigaction(SIGPIPE, &ign, &old_) == 0;
}

SigpipeIgnored::~SigpipeIgnored() {
  if (restore_) ::sigaction(SIGPIPE, &old_, nullptr);
}

}  // namespace hx::common
