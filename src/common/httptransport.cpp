#include "common/httptransport.h"

#include <curl/curl.h>

// The protocol lists as text came with 7.85 (the pre-request callback, which tells when a
// connection is ready, with 7.80).
#if LIBCURL_VERSION_NUM < 0x075500
#error "libcurl 7.85 or later is required"
#endif

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/httpproxy.h"
#include "common/logredact.h"

namespace hx::common {
namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;

// One handle for the whole process: its connection cache keeps the service connection
// open from one request to the next (a task poll sends many).
std::mutex handleMutex;
CURL* sharedHandle() {
  static CurlPtr handle = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return CurlPtr(curl_easy_init());
  }();
  return handle.get();
}

using Clock = std::chrono::steady_clock;

// The TLS handshake has its own bound, counted from the moment the TCP connection is up (through
// a proxy: the tunnel); the connect bound (30 s) covers the whole connection attempt.
constexpr auto kTlsHandshakeLimit = std::chrono::seconds(10);

// What the handshake bound needs to know of the current hop. libcurl 7.88 reports the
// connect time only once TLS is done too, so the hop's own sockets tell when TCP is up.
struct HandshakeWatch {
  std::vector<curl_socket_t> sockets;  // opened for the current hop
  bool requestReady = false;           // connected or reused, TLS included
  std::optional<Clock::time_point> tcpUp;
  long tunnelCode = 0;  // the proxy's answer to the tunnel request
  std::optional<Clock::time_point> tunnelUp;
  bool timedOut = false;
  Clock::duration waited{};
};

struct TransferState {
  HandshakeWatch handshake;
  long code = 0;
  std::string statusText;
  bool sawLocation = false;
  bool headDone = false;  // the head of the final reply has arrived
  std::string body;
  size_t announced = 0;  // the final reply's Content-Length, when it gave one
  bool tooLarge = false;
};

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// What follows "HTTP/x.y" on a status line, line end removed.
std::string_view statusOf(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t sp = line.find(' ');
  std::string_view status = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
  return status;
}

long codeOf(std::string_view status) {
  long code = 0;
  for (size_t i = 0; i < status.size() && i < 3 && status[i] >= '0' && status[i] <= '9'; ++i) {
    code = code * 10 + (status[i] - '0');
  }
  return code;
}

void onStatusLine(TransferState& st, std::string_view line) {
  std::string_view status = statusOf(line);
  st.statusText.assign(status);
  st.code = codeOf(status);
  st.sawLocation = false;
  st.headDone = false;
  st.announced = 0;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto& st = *static_cast<TransferState*>(user);
  std::string_view line(data, size * n);
  bool blank = line == "\r\n" || line == "\n";
  auto& w = st.handshake;
  if (!w.requestReady) {
    // Before the request is sent, only a proxy's answer to the tunnel request arrives: never
    // the service's reply, but the moment the tunnel is up.
    if (startsWithNoCase(line, "HTTP/")) {
      w.tunnelCode = codeOf(statusOf(line));
    } else if (blank && w.tunnelCode >= 200 && w.tunnelCode < 300) {
      w.tunnelUp = Clock::now();
    }
    return size * n;
  }
  if (startsWithNoCase(line, "HTTP/")) {
    onStatusLine(st, line);
  } else if (blank) {
    st.headDone = st.code >= 200 && !(isFollowedRedirect(st.code) && st.sawLocation);
  } else if (startsWithNoCase(line, "location:")) {
    st.sawLocation = true;
  } else if (startsWithNoCase(line, "content-length:")) {
    std::string_view value = line.substr(std::strlen("content-length:"));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    size_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    st.announced = ec == std::errc() ? length : 0;
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto& st = *static_cast<TransferState*>(user);
  if (st.body.size() + size * n > MaxReplyBody) {
    st.tooLarge = true;
    return 0;
  }
  // One buffer for a large reply, rather than a copy each time it grows; a length that the
  // reply does not keep to costs no more than the limit, and only what arrives is touched.
  if (st.body.empty() && st.announced > 0) st.body.reserve(std::min(st.announced, MaxReplyBody));
  st.body.append(data, size * n);
  return size * n;
}

// Called for every new socket, before its connect; a new socket after a ready request is
// the next hop of a redirect.
int onSocket(void* user, curl_socket_t fd, curlsocktype purpose) {
  auto& w = static_cast<TransferState*>(user)->handshake;
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  if (w.requestReady) w = HandshakeWatch{};
  w.sockets.push_back(fd);
  return CURL_SOCKOPT_OK;
}

// Called once the connection is ready for the request: after the TLS handshake, or at once
// on a reused connection, for every hop.
int onRequestReady(void* user, char*, char*, int, int) {
  static_cast<TransferState*>(user)->handshake.requestReady = true;
  return CURL_PREREQFUNC_OK;
}

bool anyConnected(const std::vector<curl_socket_t>& sockets) {
  for (curl_socket_t fd : sockets) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
  }
  return false;
}

bool usesTls(CURL* h) {
  char* scheme = nullptr;
  return curl_easy_getinfo(h, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme != nullptr &&
         strcasecmp(scheme, "https") == 0;
}

struct ProgressContext {
  CURL* handle;
  TransferState* state;
  // An HTTP proxy: nothing but the tunnel request passes before the handshake. A proxy reached
  // by TLS or SOCKS negotiates on the connection first, under the same bound as a handshake.
  bool httpProxy;
};

bool isHttpProxy(const std::string& proxy) {
  size_t sep = proxy.find("://");
  return !proxy.empty() && (sep == std::string::npos || (sep == 4 && startsWithNoCase(proxy, "http")));
}

// libcurl calls this about once a second even while nothing moves; non-zero aborts.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& ctx = *static_cast<ProgressContext*>(user);
  auto& w = ctx.state->handshake;
  if (w.requestReady || w.sockets.empty()) return 0;
  Clock::time_point now = Clock::now();
  if (!w.tcpUp) {
    if (anyConnected(w.sockets)) w.tcpUp = now;
    return 0;
  }
  // Counted from the tunnel once one is up; an HTTP proxy must open it before the handshake.
  std::optional<Clock::time_point> begun = w.tunnelUp ? w.tunnelUp : ctx.httpProxy ? std::nullopt : w.tcpUp;
  if (!begun || now - *begun < kTlsHandshakeLimit || !usesTls(ctx.handle)) return 0;
  w.timedOut = true;
  w.waited = now - *begun;
  return 1;
}

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK) return "";
  std::string s(text);
  curl_free(text);
  return s;
}

CURLcode setForReal(CURLoption, const std::function<CURLcode()>& apply) { return apply(); }
CurlOptionSetter optionSetter = setForReal;

// Every option here keeps a safeguard or the exchange itself. A libcurl older than the headers
// refuses the options it does not know, and a transfer without them must not start.
class CurlOptions {
 public:
  explicit CurlOptions(CURL* h) : handle_(h) {}
  CURL* Handle() const { return handle_; }

  void Set(CURLoption option, const char* name, const std::function<CURLcode()>& apply) {
    if (refusedName_ != nullptr) return;
    CURLcode rc = optionSetter(option, apply);
    if (rc == CURLE_OK) return;
    refused_ = rc;
    refusedName_ = name;
  }

  // Empty when every option was taken.
  std::string Refusal() const {
    if (refusedName_ == nullptr) return "";
    return Sprintf("libcurl refused %s (%s); libcurl 7.85 or later is required", refusedName_,
                   curl_easy_strerror(refused_));
  }

 private:
  CURL* handle_;
  CURLcode refused_ = CURLE_OK;
  const char* refusedName_ = nullptr;
};

// At the call site, so that libcurl's own type checks of the value still apply.
#define HX_SETOPT(opts, option, value) \
  (opts).Set(option, #option, [&] { return curl_easy_setopt((opts).Handle(), option, value); })

std::string methodWord(const std::string& method) {
  std::string w = method;
  for (size_t i = 1; i < w.size(); ++i) w[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[i])));
  return w;
}

std::string proxyFor(CURLU* u) {
  std::string host = urlPart(u, CURLUPART_HOST);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return ProxyForUrl(urlPart(u, CURLUPART_SCHEME), host, urlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT),
                     ProcessEnv);
}

void setMethod(CurlOptions& o, const std::string& method, const std::optional<std::string>& body,
               curl_slist* headers) {
  HX_SETOPT(o, CURLOPT_HTTPHEADER, headers);
  if (!body) {
    HX_SETOPT(o, CURLOPT_HTTPGET, 1L);
    return;
  }
  HX_SETOPT(o, CURLOPT_POST, 1L);
  HX_SETOPT(o, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  HX_SETOPT(o, CURLOPT_POSTFIELDS, body->data());
  if (method != "POST") HX_SETOPT(o, CURLOPT_CUSTOMREQUEST, method.c_str());
}

void setHandshakeBound(CurlOptions& o, TransferState& st, ProgressContext& progress) {
  HX_SETOPT(o, CURLOPT_SOCKOPTFUNCTION, onSocket);
  HX_SETOPT(o, CURLOPT_SOCKOPTDATA, &st);
  HX_SETOPT(o, CURLOPT_PREREQFUNCTION, onRequestReady);
  HX_SETOPT(o, CURLOPT_PREREQDATA, &st);
  HX_SETOPT(o, CURLOPT_NOPROGRESS, 0L);
  HX_SETOPT(o, CURLOPT_XFERINFOFUNCTION, onProgress);
  HX_SETOPT(o, CURLOPT_XFERINFODATA, &progress);
}

void setOptions(CurlOptions& o, CURLU* u, const std::string& proxy, TransferState& st, char* errbuf) {
  HX_SETOPT(o, CURLOPT_CURLU, u);
  HX_SETOPT(o, CURLOPT_PATH_AS_IS, 1L);
  HX_SETOPT(o, CURLOPT_PROTOCOLS_STR, "http,https");
  HX_SETOPT(o, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  HX_SETOPT(o, CURLOPT_FOLLOWLOCATION, 1L);
  // A body goes wherever its request is redirected, with its method: libcurl would otherwise
  // send a PUT again without it after a 301, 302 or 303 (a custom method survives the switch
  // to GET, the body does not), and a POST as a GET that still carries the JSON header.
  HX_SETOPT(o, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  HX_SETOPT(o, CURLOPT_MAXREDIRS, 10L);
  HX_SETOPT(o, CURLOPT_CONNECTTIMEOUT, 30L);
  HX_SETOPT(o, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 everywhere so the status text is the one the service sent.
  HX_SETOPT(o, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  HX_SETOPT(o, CURLOPT_SSL_VERIFYPEER, 1L);
  HX_SETOPT(o, CURLOPT_SSL_VERIFYHOST, 2L);
  // Our own choice of proxy replaces libcurl's reading of the environment.
  HX_SETOPT(o, CURLOPT_PROXY, proxy.c_str());
  HX_SETOPT(o, CURLOPT_NOPROXY, "");
  // The Basic credentials of the service URL and of the proxy value are held as secrets in the
  // form they are sent; no other scheme may encode them another way.
  HX_SETOPT(o, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  HX_SETOPT(o, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
  // The proxy's answer to a tunnel request reaches onHeader, which keeps it apart from the
  // service's reply and takes from it when the tunnel is up.
  HX_SETOPT(o, CURLOPT_ERRORBUFFER, errbuf);
  HX_SETOPT(o, CURLOPT_HEADERFUNCTION, onHeader);
  HX_SETOPT(o, CURLOPT_HEADERDATA, &st);
  HX_SETOPT(o, CURLOPT_WRITEFUNCTION, onBody);
  HX_SETOPT(o, CURLOPT_WRITEDATA, &st);
}

HttpExchange failure(HttpStage stage, Error err) {
  HttpExchange ex;
  ex.Stage = stage;
  ex.Err = std::move(err);
  return ex;
}

HttpExchange perform(CURL* h, const std::string& shownUrl, const std::string& method,
                     const std::string& proxy, TransferState& st, char* errbuf) {
  bool viaProxy = !proxy.empty();
  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) {
    HttpExchange ex;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.Reply.StatusCode);
    ex.Reply.StatusText = std::move(st.statusText);
    ex.Reply.Body = std::move(st.body);
    return ex;
  }
  if (st.tooLarge) return failure(HttpStage::Read, NewError(ReplyTooLargeText));
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  bool refused = rc == CURLE_COULDNT_CONNECT && osErrno == ECONNREFUSED && !viaProxy;
  // libcurl's text may quote what the service sent, a redirect's target for one. It may
  // quote the proxy's value too, password and all, in whatever form it was given.
  std::string detail = RedactText(
      MaskUrlPasswords(MaskProxyValue(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc), proxy)));
  if (st.handshake.timedOut) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(st.handshake.waited).count();
    detail = Sprintf("TLS handshake timed out after %d milliseconds", static_cast<long long>(ms));
  }
  Error err = NewTransportError(Sprintf("%s \"%s\": %s", methodWord(method), shownUrl, detail), refused);
  return failure(st.headDone ? HttpStage::Read : HttpStage::NoReply, err);
}

}  // namespace

HttpExchange SendHttpRequest(const std::string& method, const std::string& url,
                             const std::optional<std::string>& body, const std::string& shownUrl) {
  CurlUrlPtr u(curl_url());
  // Dot segments stay: the path goes to the service exactly as formed.
  CURLUcode uc =
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (uc != CURLUE_OK) {
    return failure(HttpStage::CannotMake,
                   NewTransportError(Sprintf("parse \"%s\": %s", shownUrl, curl_url_strerror(uc)), false));
  }
  std::string proxy = proxyFor(u.get());
  SlistPtr headers;
  if (body) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    // libcurl would otherwise add "Expect: 100-continue" to large bodies.
    curl_slist_append(headers.get(), "Expect:");
  }
  std::lock_guard<std::mutex> lock(handleMutex);
  CURL* h = sharedHandle();
  if (h == nullptr) return failure(HttpStage::NoReply, NewTransportError("curl_easy_init failed", false));
  TransferState st;
  char errbuf[CURL_ERROR_SIZE] = {0};
  ProgressContext progress{h, &st, isHttpProxy(proxy)};
  curl_easy_reset(h);  // keeps the connection cache
  CurlOptions opts(h);
  setOptions(opts, u.get(), proxy, st, errbuf);
  setHandshakeBound(opts, st, progress);
  setMethod(opts, method, body, headers.get());
  std::string refusal = opts.Refusal();
  HttpExchange ex;
  if (refusal.empty()) {
    ex = perform(h, shownUrl, method, proxy, st, errbuf);
  } else {
    ex = failure(HttpStage::CannotMake,
                 NewTransportError(Sprintf("%s \"%s\": %s", methodWord(method), shownUrl, refusal), false));
  }
  // The handle outlives these buffers; drop every pointer to them.
  curl_easy_reset(h);
  return ex;
}

namespace {

// Where the password of a URL stands: everything between "://" and its last '@' is the user
// part, and what follows its first ':' the password. The last '@' ends the user part even where
// a parser would end the host part earlier: a password may hold '/', '?' or '#' (then the URL
// cannot be parsed, or is parsed as a host and port followed by a path) and is still the
// user's password.
struct PasswordSpan {
  bool found = false;
  size_t begin = 0, end = 0;
};

PasswordSpan passwordSpan(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t at = url.rfind('@');
  if (at == std::string::npos || at < start) return {};
  size_t colon = url.find(':', start);
  if (colon >= at) return {};
  return {true, colon + 1, at};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = s[i] == '%' && i + 2 < s.size() ? hexDigit(s[i + 1]) : -1;
    int lo = hi >= 0 ? hexDigit(s[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[v >> (18 - 6 * k) & 0x3F] : '=';
  }
  return out;
}

// The token of the "Basic" credentials that libcurl sends for a URL with a password, to the
// service it names or to it as the proxy: the user and password as its URL parser reads them,
// percent-decoded. Basic is the only scheme the requests allow (CURLOPT_HTTPAUTH, PROXYAUTH).
std::optional<std::string> basicCredentials(const std::string& url) {
  CurlUrlPtr u(curl_url());
  // The flags of both readings: the service URL's, and libcurl's own of a proxy value.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string password = urlPart(u.get(), CURLUPART_PASSWORD);
  if (password.empty()) return std::nullopt;
  return base64(percentDecoded(urlPart(u.get(), CURLUPART_USER)) + ":" + percentDecoded(password));
}

bool endsUrl(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\'' || c == '"' || c == '`' || c == '<' ||
         c == '>';
}

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string MaskUrlPassword(const std::string& baseUrl) {
  PasswordSpan p = passwordSpan(baseUrl);
  if (!p.found) return baseUrl;
  return baseUrl.substr(0, p.begin) + "***" + baseUrl.substr(p.end);
}

std::string MaskUrlPasswords(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t sep = text.find("://"); sep != std::string::npos; sep = text.find("://", sep + 3)) {
    size_t begin = sep;
    while (begin > copied && isSchemeChar(text[begin - 1])) --begin;
    size_t end = sep + 3;
    while (end < text.size() && !endsUrl(text[end])) ++end;
    std::string url(text.substr(begin, end - begin));
    out.append(text, copied, begin - copied);
    out += MaskUrlPassword(url);
    copied = end;
    sep = end > 3 ? end - 3 : end;
  }
  out.append(text, copied);
  return out;
}

std::string MaskProxyValue(std::string_view text, const std::string& proxy) {
  PasswordSpan p = passwordSpan(proxy);
  if (!p.found) return std::string(text);
  const std::string shown = MaskUrlPassword(proxy);
  std::string_view head = std::string_view(proxy).substr(0, p.begin);
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    if (at < copied) continue;
    std::string_view rest = text.substr(at);
    size_t same = std::mismatch(rest.begin(), rest.end(), proxy.begin(), proxy.end()).first - rest.begin();
    if (same == proxy.size()) {
      out.append(text, copied, at - copied);
      out += shown;
      copied = at + same;
    } else if (same == rest.size() && same > head.size()) {
      // The text ends inside the password, as a bounded error buffer cuts a long value.
      out.append(text, copied, at + head.size() - copied);
      out += "***";
      copied = text.size();
    }
  }
  out.append(text, copied);
  return out;
}

void RegisterUrlPassword(const std::string& url) {
  PasswordSpan p = passwordSpan(url);
  if (!p.found) return;
  std::string_view written = std::string_view(url).substr(p.begin, p.end - p.begin);
  RegisterSecret(written);
  RegisterSecret(percentDecoded(written));
  // Held whatever the password's length: even a short one makes a long token, which decodes to it.
  if (auto basic = basicCredentials(url)) {
    RegisterSecret(*basic);
    RegisterSecret(basic->substr(0, basic->find_last_not_of('=') + 1));
  }
}

CurlOptionSetter SetCurlOptionSetter(CurlOptionSetter setter) { return std::exchange(optionSetter, setter); }

}  // namespace hx::common
