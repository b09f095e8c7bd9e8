#include "common/proc_table.h"

#include <sys/proc.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <memory>
#include <utility>

#include "common/fatalError.h"
#include "common/procdecode.h"

namespace hx::common {

// The decoders are tested on Linux against these hand-written values; here they must match the SDK.
static_assert(_CTRL_KERN == CTL_KERN);
static_assert(_KERN_PROC == KERN_PROC);
static_assert(_KERN_PROC_ALL == KERN_PROC_ALL);
static_assert(_KERN_PROC_PID == KERN_PROC_PID);
static_assert(_KERN_ARGMAX == KERN_ARGMAX);
static_assert(_KERN_PROCARGS2 == KERN_PROCARGS2);
static_assert(_KINFO_STRUCT_SIZE == sizeof(struct kinfo_proc));
static_assert(kinfoProcPidOffset == offsetof(struct kinfo_proc, kp_proc.p_pid));
static_assert(kinfoProcStatOffset == offsetof(struct kinfo_proc, kp_proc.p_stat));
static_assert(sizeof(std::declval<struct kinfo_proc&>().kp_proc.p_stat) == 1 && _SZOMB == SZOMB);
static_assert(sizeof(pid_t) == sizeof(int32_t));
static_assert(kinfoProcRuidOffset == offsetof(struct kinfo_proc, kp_eproc.e_pcred.p_ruid));
static_assert(kinfoProcRgidOffset == offsetof(struct kinfo_proc, kp_eproc.e_pcred.p_rgid));
static_assert(kinfoProcUidOffset == offsetof(struct kinfo_proc, kp_eproc.e_ucred.cr_uid));
static_assert(kinfoProcGidOffset == offsetof(struct kinfo_proc, kp_eproc.e_ucred.cr_groups[0]));
static_assert(kinfoProcStartTimeOffset == offsetof(struct kinfo_proc, kp_proc.p_starttime));
static_assert(sizeof(timeval::tv_sec) == 8 && offsetof(struct timeval, tv_usec) == 8);
static_assert(sizeof(timeval::tv_usec) == 4);

Result<std::string> syscallGetProcAll();
Result<std::string> syscallGetProcArgs(int32_t pid);

namespace {

int sysctlInto(int* name, u_int len, void* buf, size_t* size) {
  return ::sysctl(name, len, buf, size, nullptr, 0);
}

using KinfoProc = std::array<char, _KINFO_STRUCT_SIZE>;

// The record of the process that has this id, zombie or not; false when the kernel refuses or no
// process has it.
bool procRecord(int32_t pid, KinfoProc& record) {
  int name[4] = {_CTRL_KERN, _KERN_PROC, _KERN_PROC_PID, pid};
  size_t size = 0;
  if (sysctlInto(name, 4, nullptr, &size) != 0) return false;
  // The kernel leaves the record zeroed when no process has this id.
  record.fill('\0');
  size = record.size();
  if (sysctlInto(name, 4, record.data(), &size) != 0) return false;
  return decodeRecordPid(std::string_view(record.data(), record.size())) != 0;
}

// The record of the process that has this id when it has not ended.
Result<ProcessStamp> liveRecord(int32_t pid, KinfoProc& record) {
  if (!procRecord(pid, record)) return NewSyscallError("sysctl", ESRCH);
  HX_ASSIGN_OR_RETURN(ProcessStamp stamp, decodeRecordStamp(std::string_view(record.data(), record.size())));
  if (stamp.ended) return NewSyscallError("sysctl", ESRCH);
  return stamp;
}

}  // namespace

Result<std::string> syscallGetProcAll() {
  int name[4] = {_CTRL_KERN, _KERN_PROC, _KERN_PROC_ALL, 0};
  size_t size = 0;
  if (sysctlInto(name, 4, nullptr, &size) != 0) return NewSyscallError("sysctl", errno);
  if (size == 0) return std::string();
  // Exactly the reported size: a table that grew meanwhile makes the kernel fail, which is reported.
  std::string table(size, '\0');
  if (sysctlInto(name, 4, table.data(), &size) != 0) return NewSyscallError("sysctl", errno);
  table.resize(size);
  return table;
}

Result<std::string> syscallGetProcArgs(int32_t pid) {
  int argmaxName[2] = {_CTRL_KERN, _KERN_ARGMAX};
  uint64_t argmax = 0;
  size_t argmaxSize = sizeof argmax;
  if (sysctlInto(argmaxName, 2, &argmax, &argmaxSize) != 0) return NewSyscallError("sysctl", errno);
  int name[3] = {_CTRL_KERN, _KERN_PROCARGS2, pid};
  std::string area(static_cast<size_t>(argmax), '\0');
  size_t size = area.size();
  if (sysctlInto(name, 3, area.data(), &size) != 0) return NewSyscallError("sysctl", errno);
  area.resize(size);
  return area;
}

bool isRunning(int32_t pid) {
  KinfoProc record;
  return liveRecord(pid, record).ok();
}

Result<ProcessCredentials> getProcessCredentials(int32_t pid) {
  KinfoProc record;
  HX_RETURN_IF_ERROR(liveRecord(pid, record));
  return decodeRecordCredentials(std::string_view(record.data(), record.size()));
}

namespace {

// No pidfds here: a process is held by its start time (see StartTimeHandle); its owner comes from
// the record it was taken hold of by. A pid names a process alone.
class StartTimeProcess final : public StartTimeHandle {
 public:
  StartTimeProcess(int32_t pid, ProcessStartTime started, ProcessCredentials owner)
      : StartTimeHandle(pid, started), owner_(owner) {}
  // The kernel refuses alike the arguments of a process that has ended and those of another
  // user's (without root): either is passed over, as a process not ours.
  Result<std::string> Args() override {
    auto args = getProcessArgs(pid());
    if (!args.ok()) return ProcessNotFound;
    return args;
  }
  Result<ProcessIdentity> Identity() override { return ProcessIdentity{pid(), owner_}; }

 protected:
  Result<ProcessStamp> Stamp() override {
    KinfoProc record;
    if (!procRecord(pid(), record)) return NewSyscallError("sysctl", ESRCH);
    return decodeRecordStamp(std::string_view(record.data(), record.size()));
  }

 private:
  ProcessCredentials owner_;
};

class DarwinProcessTable final : public ProcessTable {
 public:
  Result<std::vector<int32_t>> Pids() override { return getAllProcesses(); }
  Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) override {
    KinfoProc record;
    auto live = liveRecord(pid, record);
    if (!live.ok()) return ProcessNotFound;
    ProcessStamp stamp = *live;
    HX_ASSIGN_OR_RETURN(ProcessCredentials owner,
                        decodeRecordCredentials(std::string_view(record.data(), record.size())));
    return std::unique_ptr<ProcessHandle>(std::make_unique<StartTimeProcess>(pid, stamp.started, owner));
  }
};

}  // namespace

ProcessTable& SystemProcessTable() {
  static DarwinProcessTable table;
  return table;
}

Result<std::vector<int32_t>> getAllProcesses() {
  HX_ASSIGN_OR_RETURN(std::string table, syscallGetProcAll());
  return decodeProcTable(table);
}

Result<std::string> getProcessArgs(int32_t pid) {
  HX_ASSIGN_OR_RETURN(std::string area, syscallGetProcArgs(pid));
  return decodeProcArgs(area);
}

}  // namespace hx::common
