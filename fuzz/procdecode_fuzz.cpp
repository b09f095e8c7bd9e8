#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/procdecode.h"

// The bytes are a raw process table, a raw argument area, and a Linux /proc/<pid>/stat, status and
// uid_map text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hx::common;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto pids = decodeProcTable(bytes);
  if (pids.size() != size / _KINFO_STRUCT_SIZE) std::abort();
  if (!pids.empty() && pids[0] != decodeRecordPid(bytes)) std::abort();
  // Credentials and the start time come only from a whole record.
  if (decodeRecordCredentials(bytes).ok() == pids.empty()) std::abort();
  if (decodeRecordStamp(bytes).ok() == pids.empty()) std::abort();
  // A stat text is read after its last ')' alone: whatever comes before it, the name, counts for nothing.
  auto stamp = decodeProcStat(bytes, 100);
  size_t close = bytes.rfind(')');
  if (stamp.ok() && close == std::string_view::npos) std::abort();
  if (close != std::string_view::npos) {
    std::string renamed = "1 (x" + std::string(bytes.substr(close));
    auto again = decodeProcStat(renamed, 100);
    if (again.ok() != stamp.ok()) std::abort();
    if (stamp.ok() && (again->started != stamp->started || again->ended != stamp->ended)) std::abort();
    int32_t fraction = stamp.ok() ? stamp->started.microseconds : 0;
    if (fraction < 0 || fraction >= 1000000) std::abort();
  }
  // A status text: its lines are found after the Name line whatever the name holds.
  auto status = decodeProcStatus(bytes);
  if (status.ok() && bytes.find("\nTgid:") == std::string_view::npos) std::abort();
  size_t nameEnd = bytes.find('\n');
  if (bytes.substr(0, 5) == "Name:" && nameEnd != std::string_view::npos) {
    auto renamed = decodeProcStatus("Name:\tx" + std::string(bytes.substr(nameEnd)));
    if (renamed.ok() != status.ok()) std::abort();
    if (status.ok() && (renamed->processId != status->processId || renamed->state != status->state ||
                        renamed->owner.realUid != status->owner.realUid)) {
      std::abort();
    }
  }
  // An id map: a line that reads maps its range whatever lines stand before it.
  (void)idMapped(bytes, 65534);
  if (!idMapped(std::string(bytes) + "\n7 7 1\n", 7)) std::abort();
  auto args = decodeProcArgs(bytes);
  // Every byte of the text comes from the area, or is a separating blank.
  if (args.ok() && args->size() > size) std::abort();
  return 0;
}
