/*
 * Feeds the bytes after the first to the response parser through a reader that hands them out a
 * few at a time, so tokens can be split across reads; a parsed result is only walked, so only a
 * crash fails a run.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/responses.h"

namespace {

// The first byte picks the read size, so tokens also straddle reads.
class BytesReader : public hx::cli::ByteReader {
 public:
  BytesReader(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  hx::common::Result<size_t> Read(char* buf, size_t len) override {
    // Each read gives at most chunk_ bytes and 0 once pos_ reaches size_.
    size_t n = std::min({len, chunk_, size_ - pos_});
    if (n > 0) std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_, chunk_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A first byte of 13 gives 13 % 8 + 1 = 6 bytes per read, so the chunk size always lies in 1..8.
  BytesReader r(data + 1, size - 1, data[0] % 8 + 1);
  auto got = hx::cli::ParseResponses(r);
  if (got.ok()) {
    // Touching every entry makes the fuzzer walk the whole parsed result.
    for (const auto& [key, value] : *got) (void)value;
  }
  return 0;
}
