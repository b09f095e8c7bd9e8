#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/records_json.h"

namespace {

// A record the client both reads and writes reads back the same from what it writes.
template <class R>
void readWriteRead(std::string_view body) {
  R rec{};
  if (!hx::common::ReadRecord(body, rec).ok()) return;
  std::string written = hx::common::WriteRecord(rec);
  R again{};
  if (!hx::common::ReadRecord(written, again).ok()) std::abort();
  if (hx::common::WriteRecord(again) != written) std::abort();
}

template <class R>
void read(std::string_view body) {
  R rec{};
  auto st = hx::common::ReadRecord(body, rec);
  if (!st.ok()) (void)st.error().Text();
}

}  // namespace

// The bytes are a reply body of the service, read as each of its records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hx::common;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  read<ClientInfo>(body);
  read<AccountInfo>(body);
  read<TaskStatus>(body);
  read<TaskResult>(body);
  readWriteRead<FullSystemBackupModel>(body);
  readWriteRead<RemoteTunnelInfo>(body);
  return 0;
}
