#include "cli/main.h"

#include "common/error.h"
#include "common/fatalError.h"

namespace hx::cli {

void Main(const std::vector<std::string>& args) {
  (void)args;
  common::HandleGlobalError(common::NewError("not built yet"));
}

}  // namespace hx::cli
