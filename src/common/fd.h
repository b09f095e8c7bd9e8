#pragma once

#include <unistd.h>
#include <utility>

#include "common/error.h"

namespace hx::common {

// A move-only owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// A pipe whose both ends are close-on-exec; only the end handed to a child loses it.
Result<Pipe> MakePipe();

// Opens /dev/null with the given flags, close-on-exec.
Result<Fd> OpenDevNull(int flags);

// Sets or clears close-on-exec.
Status SetCloexec(int fd, bool on);

}  // namespace hx::common
