#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/procdecode.h"

// The bytes are both a raw process table and a raw argument area.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hx::common;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto pids = decodeProcTable(bytes);
  if (pids.size() != size / _KINFO_STRUCT_SIZE) std::abort();
  if (!pids.empty() && pids[0] != decodeRecordPid(bytes)) std::abort();
  // Credentials come only from a whole record.
  if (decodeRecordCredentials(bytes).ok() == pids.empty()) std::abort();
  auto args = decodeProcArgs(bytes);
  // Every byte of the text comes from the area, or is a separating blank.
  if (args.ok() && args->size() > size) std::abort();
  return 0;
}
