#pragma once

#include <cstddef>
#include <string>

#include "common/error.h"
#include "common/fd.h"

namespace hx::cli {

// A readable byte stream; Read returns 0 at the end of input.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual common::Result<size_t> Read(char* buf, size_t len) = 0;
};

// Reads an open file descriptor that it does not own; errors name the path.
class FdReader : public ByteReader {
 public:
  FdReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  common::Result<size_t> Read(char* buf, size_t len) override;

 private:
  int fd_;
  std::string path_;
};


}  // namespace hx::cli
