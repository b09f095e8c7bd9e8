#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/daemonFrame.h"

// The first byte picks the read size, so the frame also arrives in pieces; the rest is what
// the background copy reads from its hand-off descriptor. A command read from a frame reads
// back the same from the frame written for it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hx::common;
  if (size == 0) return 0;
  StringReader r(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] % 8);
  auto cmd = readJsonMsg(r);
  if (!cmd.ok()) {
    (void)cmd.error().Text();
    return 0;
  }
  std::string frame = EncodeFrame(*cmd);
  StringReader again(frame);
  auto back = readJsonMsg(again);
  if (!back.ok() || back->Executable != cmd->Executable || back->Args != cmd->Args) std::abort();
  return 0;
}
