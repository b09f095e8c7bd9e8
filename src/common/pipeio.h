#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "common/daemonFrame.h"
#include "common/error.h"

namespace hx::common {

using Deadline = std::chrono::steady_clock::time_point;

// Reads a descriptor, naming it in error texts ("read |3: bad file descriptor");
// with a deadline, a read that would wait past it fails with "i/o timeout".
class FdReader : public ByteReader {
 public:
  FdReader(int fd, std::string name, std::optional<Deadline> deadline = std::nullopt)
      : fd_(fd), name_(std::move(name)), deadline_(deadline) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  int fd_;
  std::string name_;
  std::optional<Deadline> deadline_;
};

// Writes all of data before the deadline. Switches the descriptor to non-blocking.
Status WriteAll(int fd, const std::string& name, std::string_view data, Deadline deadline);

// Everything up to end of file or the deadline; `err` tells why it stopped early.
std::string ReadUntil(int fd, const std::string& name, Deadline deadline, Error& err);

// While alive, a write to a pipe without readers fails with EPIPE instead of
// ending the process; the previous disposition comes back afterwards.
class SigpipeIgnored {
 public:
  SigpipeIgnored();
  ~SigpipeIgnored();
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction old_ {};
  bool restore_ = false;
};

}  // namespace hx::common
