#pragma once

#include <set>
#include <string>
#include <vector>

namespace hx::test {

// Descriptors above 2 of this process that a child would inherit (not close-on-exec).
std::set<int> InheritableFds();

// The open descriptors of a process from "ls -l /proc/PID/fd": number and target,
// leaving out those in `ignore` and those whose target is `ignoreTarget`.
std::set<int> OpenFds(const std::string& lsOutput, const std::set<int>& ignore, const std::string& ignoreTarget);

// The open descriptors of a running process, read from outside it.
std::set<int> OpenFdsOf(int pid);

// Waits up to `seconds` until a process runs the program named `comm`.
bool WaitForComm(int pid, const std::string& comm, double seconds = 20);

// Waits up to `seconds` for a file to hold its writer's whole content, which every writer
// ends with a line feed; that content, or empty on time-out.
std::string WaitForFile(const std::string& path, double seconds = 20);

// Splits on line feeds; a final empty piece is dropped.
std::vector<std::string> Lines(const std::string& text);

// The hand-off frame bytes for a program and its full argument vector.
std::string HandoffFrame(const std::string& executable, const std::vector<std::string>& args);

// Copies a file as an executable owned by root and `gid`, with the set-group-id bit.
// False when the file system would ignore the bit.
bool InstallSetgidCopy(const std::string& src, const std::string& dst, unsigned gid);

// The helper that starts programs through the process-start code, and a stand-in
// user for privilege tests.
std::string StartTool();
inline constexpr const char* kSetpriv = "/usr/bin/setpriv";
std::vector<std::string> AsNobody(std::vector<std::string> argv);

// Kills (SIGKILL) the process whose id a file holds, when it exists, on destruction.
class KillFromPidFile {
 public:
  explicit KillFromPidFile(std::string path) : path_(std::move(path)) {}
  ~KillFromPidFile();
  KillFromPidFile(const KillFromPidFile&) = delete;
  KillFromPidFile& operator=(const KillFromPidFile&) = delete;

 private:
  std::string path_;
};

}  // namespace hx::test
