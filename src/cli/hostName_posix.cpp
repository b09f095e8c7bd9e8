#include "cli/hostName.h"

#include <limits.h>
#include <unistd.h>

namespace hx::cli {

#ifndef HOST_NAME_MAX
#define HOST_NAME_MAX 255
#endif

std::string HostName() {
  // Room for the longest name and its terminator, plus a spare zero for systems that
  // truncate without terminating.
  char name[HOST_NAME_MAX + 2] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace hx::cli
