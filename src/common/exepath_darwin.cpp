#include "common/exepath.h"

#include <cstdint>
#include <mach-o/dyld.h>
#include <vector>

namespace hx::common {

std::string RawExecutablePath() {
  uint32_t size = 0;
  // The first call, with no buffer, only stores the needed length in size, which then sizes the
  // buffer below.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::string();
  return std::string(buf.data());
}

}  // namespace hx::common
