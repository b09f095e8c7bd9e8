#include "cli/hostName.h"

#include <limits.h>
#include <unistd.h>

namespace hx::cli {

#ifndef HOST_NAME_MAX
#define HOST_NAME_MAX 255
#endif

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace hx::cli
