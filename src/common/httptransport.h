#pragma once

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace hx::common {

// Reply bodies beyond this are refused rather than held in memory.
inline constexpr size_t MaxReplyBody = size_t{64} << 20;
inline constexpr const char* ReplyTooLargeText = "reply larger than 64 MiB";

struct HttpReply {
  long StatusCode = 0;
  // The status line after the protocol: "404 Not Found", or "404" without a reason.
  std::string StatusText;
  std::string Body;
};

// Where an exchange stopped.
enum class HttpStage {
  CannotMake,  // the URL could not be parsed
  NoReply,     // no reply arrived (connect, TLS, redirects, empty reply...)
  Read,        // the reply's head arrived but its body could not be read whole
  Done,
};

struct HttpExchange {
  HttpStage Stage = HttpStage::Done;
  // Set unless Done; a TransportError for CannotMake and NoReply.
  Error Err;
  HttpReply Reply;
};

// One blocking request on the process's shared connection cache. method is "GET", "POST"
// or "PUT"; body, when given, is sent with "Content-Type: application/json". Errors show
// shownUrl, the URL as logs show it: its password and any reply text in it already masked.
HttpExchange SendHttpRequest(const std::string& method, const std::string& url,
                             const std::optional<std::string>& body, const std::string& shownUrl);

// A base URL as logs and errors show it: everything between "://" and its last '@' is the user
// part, and what follows its first ':' (the password) is replaced by "***"; the rest as given.
std::string MaskUrlPassword(const std::string& baseUrl);

// A text with every URL in it (from its scheme to white space, a quote or an angle bracket)
// masked as MaskUrlPassword masks one.
std::string MaskUrlPasswords(std::string_view text);

// A text with every quote of the proxy value proxy, in whatever form it was given (no scheme,
// white space in the password), showing its password as "***", as MaskUrlPassword shows one;
// a quote that the text's end cuts inside the password shows "***" from there.
std::string MaskProxyValue(std::string_view text, const std::string& proxy);

// Holds the password of a URL, as written and percent-decoded, as a secret of the run, and
// the token of the Basic credentials that a request to it (or through it, a proxy) carries,
// with and without its '=' padding, however short the password.
void RegisterUrlPassword(const std::string& url);

// The step that hands each libcurl option over: apply sets it for real. Tests put another in
// place to play an older libcurl, which refuses the options it does not know. Returns the
// previous one.
using CurlOptionSetter = CURLcode (*)(CURLoption option, const std::function<CURLcode()>& apply);
CurlOptionSetter SetCurlOptionSetter(CurlOptionSetter setter);

}  // namespace hx::common
