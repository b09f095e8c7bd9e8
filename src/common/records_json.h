#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/records.h"

namespace hx::common {

// Fill a record from a whole reply body: one JSON value, only white space after it. An
// object fills the record, null leaves it as it is. Members no field takes are read past, not
// kept, so a large reply costs little more memory than its bytes.
Status ReadRecord(std::string_view body, ClientInfo& rec);
Status ReadRecord(std::string_view body, AccountInfo& rec);
Status ReadRecord(std::string_view body, FullSystemBackupModel& rec);
Status ReadRecord(std::string_view body, RemoteTunnelInfo& rec);
Status ReadRecord(std::string_view body, TaskStatus& rec);
Status ReadRecord(std::string_view body, TaskResult& rec);

// Compact JSON, members in field order.
std::string WriteRecord(const FullSystemBackupModel& rec);
std::string WriteRecord(const RemoteTunnelInfo& rec);
std::string WriteRecord(const createAccountInfo& rec);
std::string WriteRecord(const reconnectAccountInfo& rec);

}  // namespace hx::common
