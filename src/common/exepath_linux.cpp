#include "common/exepath.h"

#include <sys/auxv.h>

namespace hx::common {

std::string RawExecutablePath() {
  // AT_EXECFN is the file name given to execve; getauxval yields 0 when it is absent, which gives
  // an empty path.
  const char* p = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return p != nullptr ? std::string(p) : std::string();
}

}  // namespace hx::common
