#include "common/daemon.h"

namespace hx::common {

void DaemonCheck() {}

}  // namespace hx::common
