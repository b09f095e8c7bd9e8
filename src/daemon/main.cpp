#include "daemon/main.h"

#include "common/error.h"
#include "common/fatalError.h"

namespace hx::daemon {

void Main(const std::vector<std::string>& args) {
  (void)args;
  common::HandleGlobalError(common::NewError("not built yet"));
}

}  // namespace hx::daemon
