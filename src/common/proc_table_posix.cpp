#include "common/proc_table.h"

#include <cerrno>
#include <csignal>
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

bool StartTimeHandle::Running() {
  auto now = Stamp();
  if (!now.ok() || now->ended) return false;
  if (!started_) started_ = now->started;
  return now->started == *started_;
}

// Between the check and a send by pid the process may still end and its pid go to another: no
// kernel call closes that there, but the pid would have to come round again in that moment.
int StartTimeHandle::Signal(int sig) { return Running() ? Send(sig) : ESRCH; }

int StartTimeHandle::Send(int sig) { return ::kill(pid_, sig) == 0 ? 0 : errno; }

}  // namespace hx::common
