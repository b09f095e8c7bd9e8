/*
 * Serves scripted HTTP/1.1 replies on a loopback socket from one background thread. The
 * constructor binds a free port and starts serve, which polls a wake pipe, the listener and each
 * open connection; bytes read are buffered per connection, whole requests are parsed off the
 * front, answered through replyFor and recorded. scripts_, makers_ and requests_ are shared with
 * the test thread under mu_, while connections_ and stopRequested_ belong to the serving thread.
 * Stop wakes the thread through the pipe and joins it.
 */
#include "support/fakeservice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace hx::test {

struct FakeService::Connection {
  common::Fd fd;
  int id = 0;
  std::string buffer;
};

FakeReply HttpReply(const std::string& status, const std::string& body,
                    const std::string& extraHeaders) {
  // Content-Length comes from body, so a 5-byte body gives "Content-Length: 5"; each header in
  // extraHeaders must end with its own \r\n, since only the blank separator line follows.
  return FakeReply{"HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n" + extraHeaders + "\r\n" + body};
}

FakeReply JsonReply(const std::string& body) {
  return HttpReply("200 OK", body, "Content-Type: application/json\r\n");
}

std::optional<std::string> FakeRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Sizes are compared first because strncasecmp over n.size() bytes alone would also match a
    // longer name sharing that prefix.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  }
  return std::nullopt;
}

FakeService::FakeService() {
  listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back;
  // any failure throws from the constructor.
  if (!listen_.valid() || ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_.get(), 64) != 0 ||
      ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("fake service: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("fake service: pipe");
  wakeRead_.reset(p[0]);
  wakeWrite_.reset(p[1]);
  thread_ = std::thread([this] { serve(); });
}

FakeService::~FakeService() { Stop(); }

std::string FakeService::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FakeService::On(const std::string& method, const std::string& target,
                     std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_[{method, target}] = std::move(replies);
}

void FakeService::OnRequest(const std::string& method, const std::string& target,
                            std::function<FakeReply(const FakeRequest&)> make) {
  std::lock_guard<std::mutex> lock(mu_);
  makers_[{method, target}] = std::move(make);
}

std::vector<FakeRequest> FakeService::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool FakeService::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeService::Stop() {
  if (!thread_.joinable()) return;
  char b = 0;
  (void)!::write(wakeWrite_.get(), &b, 1);
  thread_.join();
}

void FakeService::serve() {
  while (!stopRequested_) {
    // The poll set is rebuilt on each pass: slot 0 is the wake pipe, slot 1 the listener, and slot
    // i from 2 on is connections_[i - 2].
    std::vector<pollfd> fds{{wakeRead_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}};
    for (const auto& c : connections_) fds.push_back({c->fd.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLIN) != 0) acceptOne();
    // Walk the polled connections only; new ones were appended after them.
    for (size_t i = fds.size() - 1; i >= 2 && !stopRequested_; --i) {
      if (fds[i].revents == 0) continue;
      auto& c = *connections_[i - 2];
      // Walking from the highest index down means erasing connections_[i - 2] leaves every lower
      // index still matching its poll slot; end of stream, a read error or a close reply drops the
      // connection.
      if (!readFrom(c) || !handleBuffered(c)) connections_.erase(connections_.begin() + (i - 2));
    }
  }
  connections_.clear();
  listen_.reset();
}

bool FakeService::acceptOne() {
  int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  auto c = std::make_unique<Connection>();
  c->fd.reset(fd);
  c->id = nextConnection_++;
  connections_.push_back(std::move(c));
  return true;
}

bool FakeService::readFrom(Connection& c) {
  char buf[65536];
  ssize_t n = ::read(c.fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  c.buffer.append(buf, static_cast<size_t>(n));
  return true;
}

namespace {

// Parses one request from the front of buf; false while it is incomplete.
bool parseRequest(std::string& buf, FakeRequest& req) {
  // Nothing is taken until the blank line ending the head arrives; the request line is split at
  // its first and last spaces, so "GET /a b HTTP/1.1" gives target "/a b".
  size_t headEnd = buf.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  std::string head = buf.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
  req.method = requestLine.substr(0, s1);
  req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  req.version = requestLine.substr(s2 + 1);
  size_t contentLength = 0;
  // Each pass starts at the \r\n before a header line: pos + 2 skips it, and next is the following
  // \r\n, or npos for the last line, which also ends the loop.
  for (size_t pos = lineEnd; pos != std::string::npos && pos < head.size();) {
    size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    req.headers.emplace_back(name, value);
    if (strcasecmp(name.c_str(), "Content-Length") == 0) contentLength = std::strtoul(value.c_str(), nullptr, 10);
    pos = next;
  }
  // With the head ending at offset 30 and Content-Length 5, 30 + 4 + 5 = 39 bytes are needed;
  // bytes beyond that stay buffered for the next request.
  if (buf.size() < headEnd + 4 + contentLength) return false;
  req.body = buf.substr(headEnd + 4, contentLength);
  buf.erase(0, headEnd + 4 + contentLength);
  return true;
}

void writeAll(int fd, const std::string& data) {
  for (size_t off = 0; off < data.size();) {
    // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE in the test process; a failed
    // or zero send abandons the rest of the reply.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

bool FakeService::handleBuffered(Connection& c) {
  FakeRequest req;
  while (parseRequest(c.buffer, req)) {
    req.arrival = std::chrono::steady_clock::now();
    req.connection = c.id;
    FakeReply reply = replyFor(req);
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
    }
    arrived_.notify_all();
    writeAll(c.fd.get(), reply.raw);
    if (reply.stopService) stopRequested_ = true;
    if (reply.close || reply.stopService) return false;
    // Reset so the next request starts with no headers, since parseRequest only appends to them.
    req = FakeRequest();
  }
  return true;
}

FakeReply FakeService::replyFor(const FakeRequest& req) {
  std::lock_guard<std::mutex> lock(mu_);
  // A maker from OnRequest wins over a script for the same method and target, and it runs while
  // mu_ is held.
  if (auto maker = makers_.find({req.method, req.target}); maker != makers_.end()) return maker->second(req);
  auto it = scripts_.find({req.method, req.target});
  if (it == scripts_.end() || it->second.empty()) {
    return HttpReply("500 Unscripted", "no reply scripted for " + req.method + " " + req.target);
  }
  FakeReply r = it->second.front();
  // The front reply is removed only while others remain, so the last scripted reply repeats for
  // every later request.
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return r;
}

}  // namespace hx::test
