#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hx::common {

// The pieces of the service operations that are pure text work.

struct ServerAddress {
  std::string Name;
  int64_t Port = 443;
};

// "name:port" split at the last colon; a port that is no signed 64-bit decimal gives 443.
ServerAddress SplitServerAddress(const std::string& spAddress);

// Escapes a query component: unreserved bytes stay, space becomes "+", the rest "%XX".
std::string QueryEscape(std::string_view text);

// The service's access-type words and the caller's: "CUSTOM" <-> "password",
// "STORAGE_PLATFORM" <-> "platform". Unknown service words read as "".
std::string AccessTypeFromService(const std::string& word);

}  // namespace hx::common
