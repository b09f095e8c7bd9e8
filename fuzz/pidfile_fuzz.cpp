#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/monitor.h"

// A pid read from the file reads back the same from its decimal text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hx::common::parsePidFileBytes;
  auto pid = parsePidFileBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.pid");
  if (!pid.ok()) {
    (void)pid.error().Text();
    return 0;
  }
  auto again = parsePidFileBytes(std::to_string(*pid) + "\n", "fuzz.pid");
  if (!again.ok() || *again != *pid) std::abort();
  return 0;
}
