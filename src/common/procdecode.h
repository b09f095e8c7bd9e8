#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/proc_table.h"

namespace hx::common {

// sysctl names and record size of the macOS kernel's process table.
inline constexpr int _CTRL_KERN = 1;
inline constexpr int _KERN_PROC = 14;
inline constexpr int _KERN_PROC_ALL = 0;
inline constexpr int _KERN_PROC_PID = 1;
inline constexpr int _KERN_ARGMAX = 8;
inline constexpr int _KERN_PROCARGS2 = 49;
inline constexpr size_t _KINFO_STRUCT_SIZE = 648;

// Offsets of the state and the pid inside a kinfo_proc record, and the state of a process that
// has ended and waits only for its parent's wait.
inline constexpr size_t kinfoProcStatOffset = 36;
inline constexpr size_t kinfoProcPidOffset = 40;
inline constexpr char _SZOMB = 5;
// Offsets of the owner inside a kinfo_proc record (x86-64): the real ids of kp_eproc.e_pcred,
// the effective uid of kp_eproc.e_ucred and its first group, the effective gid.
inline constexpr size_t kinfoProcRuidOffset = 392;
inline constexpr size_t kinfoProcRgidOffset = 400;
inline constexpr size_t kinfoProcUidOffset = 420;
inline constexpr size_t kinfoProcGidOffset = 428;
// Offset of the start time inside a kinfo_proc record: kp_proc.p_starttime, a timeval of a
// 64-bit second count and a 32-bit microsecond count.
inline constexpr size_t kinfoProcStartTimeOffset = 0;

// The pid of one process record (little-endian, sign-extended); 0 when the record is too short.
int32_t decodeRecordPid(std::string_view record);

// The real and effective ids of one process record; fails on less than a whole record, so
// that a cut record never reads as root.
Result<ProcessCredentials> decodeRecordCredentials(std::string_view record);

// The start time of one process record and whether it has ended; fails on less than a whole record.
Result<ProcessStamp> decodeRecordStamp(std::string_view record);

// Whether a Linux process of this state letter and thread count has ended. A zombie has once no
// thread of it is left: while others run, its first thread shows as one though the process runs
// on, as its pidfd tells.
bool linuxProcessEnded(char state, int64_t threads);

// What a Linux /proc/<pid>/status text tells of the task it shows.
struct LinuxProcStatus {
  char state;
  int64_t threads;     // -1 where the kernel shows no count
  int32_t processId;   // Tgid: the pid itself, unless the pid is one of its process's threads'
  ProcessCredentials owner;
};

// The status lines looked at; fails on a text without State, Tgid, Uid and Gid lines. Only the
// Name line, which the process chooses, comes before them: the last line of each key counts.
Result<LinuxProcStatus> decodeProcStatus(std::string_view status);

// The start time (since boot) of a Linux /proc/<pid>/stat text and whether it has ended;
// ticksPerSecond is the kernel's clock-tick rate.
Result<ProcessStamp> decodeProcStat(std::string_view stat, int64_t ticksPerSecond);

// What the kernel's PIDFD_GET_INFO (Linux 6.13) fills in, as far as asked of it here.
struct PidfdInfo {
  uint64_t mask;
  uint64_t cgroupId;
  uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
  uint32_t spare;
};
static_assert(sizeof(PidfdInfo) == 64, "the kernel's first version of the record");
inline constexpr uint64_t kPidfdInfoPid = 1 << 0;
inline constexpr uint64_t kPidfdInfoCreds = 1 << 1;

// The identity a PIDFD_GET_INFO answer tells of the process whose pidfd was opened by pid;
// nothing unless the answer says that it filled in the ids and names that very process.
std::optional<ProcessIdentity> decodePidfdInfo(const PidfdInfo& info, int32_t pid);

// Whether a Linux id map (/proc/<pid>/uid_map or gid_map: lines of "inside outside count")
// gives the inside id a meaning; a line that does not read is taken to map nothing.
bool idMapped(std::string_view map, uint32_t id);

// The pids of a raw process table, in table order; a short trailing record is ignored.
std::vector<int32_t> decodeProcTable(std::string_view table);

// The argument text of a raw argument area: the arguments joined by one blank.
// Fails when the executable path is not NUL-terminated.
Result<std::string> decodeProcArgs(std::string_view area);

}  // namespace hx::common
