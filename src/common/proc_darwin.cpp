#include "common/proc_table.h"

#include <array>
#include <cerrno>
#include <sys/sysctl.h>
#include <sys/types.h>

#include "common/procdecode.h"

namespace hx::common {

Result<std::string> syscallGetProcAll();
Result<std::string> syscallGetProcArgs(int32_t pid);

namespace {

int sysctlInto(int* name, u_int len, void* buf, size_t* size) {
  return ::sysctl(name, len, buf, size, nullptr, 0);
}

using KinfoProc = std::array<char, _KINFO_STRUCT_SIZE>;

// The process's record; false when the kernel refuses or no process has this id.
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
  return procRecord(pid, record);
}

Result<ProcessCredentials> getProcessCredentials(int32_t pid) {
  KinfoProc record;
  if (!procRecord(pid, record)) return NewSyscallError("sysctl", ESRCH);
  return decodeRecordCredentials(std::string_view(record.data(), record.size()));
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
