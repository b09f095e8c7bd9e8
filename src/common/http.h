#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace hx::common {

// Fills a record from a reply body; its error becomes the cause of "Error unmarshalling".
using ReplyDecoder = std::function<Status(std::string_view body)>;

// One request each to baseUrl + uri; `what` names the subject in messages. shownUri, when not
// empty, stands for uri in logs and errors: a uri that holds reply text shows it masked.
Status genericGet(const std::string& baseUrl, const std::string& uri, const std::string& what,
                  const ReplyDecoder& decode, const std::string& shownUri = "");
// requestJson is the record already written as JSON; none sends "{}". Returns the reply body.
Result<std::string> genericPost(const std::string& baseUrl, const std::string& uri,
                                const std::string& what,
                                const std::optional<std::string>& requestJson);
Result<std::string> genericPut(const std::string& baseUrl, const std::string& uri,
                               const std::string& what,
                               const std::optional<std::string>& requestJson);

// "Service not running" (exit 5) for a refused direct connection, else genericMsg with the
// transport error as cause (exit 2).
Error translateUrlError(const Error& err, const std::string& genericMsg);

}  // namespace hx::common
