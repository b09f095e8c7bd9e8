/*
 * Turns signal numbers and wait statuses into short texts. SignalDescription maps each known
 * signal constant to fixed words, and WaitStatusText uses it for statuses that ended by a signal.
 */
#include "common/signals.h"

#include <csignal>
#include <sys/wait.h>

namespace hx::common {

std::string SignalDescription(int sig) {
  // Keyed by the symbolic constant so the same words appear whatever the numbering.
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/BPT trap";
    case SIGABRT: return "abort trap";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGBUS: return "bus error";
    case SIGSEGV: return "segmentation fault";
    case SIGSYS: return "bad system call";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    case SIGURG: return "urgent I/O condition";
    case SIGSTOP: return "suspended (signal)";
    case SIGTSTP: return "suspended";
    case SIGCONT: return "continued";
    case SIGCHLD: return "child exited";
    case SIGTTIN: return "stopped (tty input)";
    case SIGTTOU: return "stopped (tty output)";
    case SIGIO: return "I/O possible";
    case SIGXCPU: return "cputime limit exceeded";
    case SIGXFSZ: return "filesize limit exceeded";
    case SIGVTALRM: return "virtual timer expired";
    case SIGPROF: return "profiling timer expired";
    case SIGWINCH: return "window size changes";
    case SIGUSR1: return "user defined signal 1";
    case SIGUSR2: return "user defined signal 2";
    // A number with no case here, such as 40, gives "signal 40".
    default: return "signal " + std::to_string(sig);
  }
}

std::string WaitStatusText(int waitStatus) {
  // Only an ending by a signal is told apart. Every other status is read through WEXITSTATUS.
  if (WIFSIGNALED(waitStatus)) return "signal: " + SignalDescription(WTERMSIG(waitStatus));
  return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
}

}  // namespace hx::common
