#include "common/proc_table.h"

#include <thread>

namespace hx::common {

// Where the platform cannot wait for a process to end, its table is asked until then.
bool ProcessHandle::EndsWithin(std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds interval{10};
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace hx::common
