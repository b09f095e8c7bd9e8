#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace hx::common {

// What a background copy is to become: the program and its full argument vector.
struct DaemonCommand {
  std::string Executable;
  std::vector<std::string> Args;
};

// Refused before allocating: a real frame is the size of one command line.
inline constexpr uint32_t maxFrameSize = 16u << 20;

// End of file before the first byte, and in the middle of a read.
extern const Error ErrEOF;
extern const Error ErrUnexpectedEOF;

// A source of bytes; Read returns 0 only at end of file.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

// Reads exactly n bytes: ErrEOF when none came, ErrUnexpectedEOF when some did.
Status ReadFull(ByteReader& r, char* buf, size_t n);

// Reads from an in-memory buffer, at most `chunk` bytes per call (0: no limit).
class StringReader : public ByteReader {
 public:
  explicit StringReader(std::string_view data, size_t chunk = 0) : data_(data), chunk_(chunk) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string_view data_;
  size_t chunk_;
};

// Each byte that is not part of valid UTF-8 becomes U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view s);

// The compact JSON body {"Executable":..,"Args":[..]}.
std::string EncodeDaemonCommand(const DaemonCommand& cmd);
Result<DaemonCommand> DecodeDaemonCommand(std::string_view body);

// A whole frame: 4-byte big-endian body length, then the body.
std::string EncodeFrame(const DaemonCommand& cmd);

// Reads one frame; errors of the reader are returned unchanged.
Result<DaemonCommand> readJsonMsg(ByteReader& r);

}  // namespace hx::common
