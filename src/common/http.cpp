#include "common/http.h"

#include "common/fatalError.h"
#include "common/httptransport.h"
#include "common/logger.h"
#include "common/logredact.h"

namespace hx::common {
namespace {

// What differs between the three methods.
struct MethodTexts {
  const char* method;
  const char* sending;     // level-3 line before the request
  const char* received;    // level-3 line with the reply body: before it
  const char* afterBody;   // and after it
  const char* cannotMake;  // the URL cannot be used
  const char* noReply;
};

constexpr MethodTexts getTexts{"GET", "Getting %s", "Received ", "", "Error requesting %s",
                               "Error requesting %s"};
constexpr MethodTexts postTexts{"POST", "Posting %s", "Received '", "'", "Error submitting %s",
                                "Error submitting %s"};
constexpr MethodTexts putTexts{"PUT", "Putting %s", "Received ", "",
                               "Error creating PUT request for %s", "Error putting %s"};

// The status code as read, the reason phrase masked as a body is.
std::string shownStatus(const std::string& status) {
  size_t code = 0;
  while (code < status.size() && code < 3 && status[code] >= '0' && status[code] <= '9') ++code;
  if (code < status.size() && status[code] == ' ') ++code;
  return status.substr(0, code) + RedactForLog(status.substr(code));
}

// shownBody: the body as the reply log shows it.
Error statusNotAccepted(const std::string& what, const HttpReply& reply, std::string shownBody) {
  std::string head = Sprintf("Error submitting %s (%s)", what, shownStatus(reply.StatusText));
  if (reply.Body.empty()) return Fatal(ExitError, std::move(head));
  // The body is shown at every verbosity: secrets in it are masked as in the reply log. It
  // may be tens of megabytes: the head goes in front of it, in the room the masker left.
  head += '\n';
  shownBody.insert(0, head);
  return Fatal(ExitError, std::move(shownBody));
}

// The exchange as far as every method shares it: send, read, log, judge the status.
// shownUrl is the URL as logs and errors show it, password and reply text masked.
Result<std::string> exchange(const MethodTexts& texts, const std::string& url, const std::string& shownUrl,
                             const std::string& what, const std::optional<std::string>& body,
                             bool acceptCreated) {
  Log(3, texts.sending, shownUrl);
  HttpExchange ex = SendHttpRequest(texts.method, url, body, shownUrl);
  switch (ex.Stage) {
    case HttpStage::CannotMake:
      return translateUrlError(ex.Err, Sprintf(texts.cannotMake, what));
    case HttpStage::NoReply:
      return translateUrlError(ex.Err, Sprintf(texts.noReply, what));
    case HttpStage::Read:
      return CausedFatalf(ExitError, ex.Err, "Error reading %s", what);
    case HttpStage::Done:
      break;
  }
  long code = ex.Reply.StatusCode;
  bool refused = code != 200 && !(acceptCreated && code == 201);
  // Masked once for both the log and the error: a reply may be tens of megabytes.
  std::string shownBody;
  if (IsLogVerbosity(3) || refused) shownBody = RedactForLog(ex.Reply.Body);
  LogParts(3, {texts.received, shownBody, texts.afterBody});
  if (refused) return statusNotAccepted(what, ex.Reply, std::move(shownBody));
  return std::move(ex.Reply.Body);
}

std::string requestBody(const std::optional<std::string>& requestJson) {
  return requestJson ? *requestJson : std::string("{}");
}

}  // namespace

Status genericGet(const std::string& baseUrl, const std::string& uri, const std::string& what,
                  const ReplyDecoder& decode, const std::string& shownUri) {
  const std::string& shown = shownUri.empty() ? uri : shownUri;
  HX_ASSIGN_OR_RETURN(std::string body, exchange(getTexts, baseUrl + uri, MaskUrlPassword(baseUrl) + shown,
                                                 what, std::nullopt, false));
  Status decoded = decode(body);
  if (!decoded.ok()) return CausedFatalf(ExitError, decoded.error(), "Error unmarshalling %s", what);
  return Status();
}

Result<std::string> genericPost(const std::string& baseUrl, const std::string& uri,
                                const std::string& what,
                                const std::optional<std::string>& requestJson) {
  return exchange(postTexts, baseUrl + uri, MaskUrlPassword(baseUrl) + uri, what, requestBody(requestJson),
                  true);
}

Result<std::string> genericPut(const std::string& baseUrl, const std::string& uri,
                               const std::string& what,
                               const std::optional<std::string>& requestJson) {
  return exchange(putTexts, baseUrl + uri, MaskUrlPassword(baseUrl) + uri, what, requestBody(requestJson),
                  false);
}

Error translateUrlError(const Error& err, const std::string& genericMsg) {
  const auto* te = err.As<TransportError>();
  if (te != nullptr && te->ConnectionRefused()) return Fatal(ExitServiceNotRunning, "Service not running");
  return CausedFatal(ExitError, err, genericMsg);
}

}  // namespace hx::common
