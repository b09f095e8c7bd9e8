#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/fd.h"

namespace hx::test {

// One scripted reply, sent byte for byte.
struct FakeReply {
  std::string raw;           // status line, headers and body exactly as sent
  bool close = false;        // close the connection after sending
  bool stopService = false;  // then stop listening and drop every connection
};

// "HTTP/1.1 <status>\r\nContent-Length: <n>\r\n<extraHeaders>\r\n<body>"; status is the
// rest of the status line as sent, e.g. "404 Not Found" or "404".
FakeReply HttpReply(const std::string& status, const std::string& body = "",
                    const std::string& extraHeaders = "");
// 200 OK with a JSON body.
FakeReply JsonReply(const std::string& body);

struct FakeRequest {
  std::string method, target, version;  // target: path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::steady_clock::time_point arrival;
  int connection = 0;  // 1 for the first accepted connection, 2 for the next...

  // The first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) in its own thread. Replies are scripted per
// method and target; requests without a script get "500 Unscripted".
class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::string BaseUrl() const;

  // Replies to requests for method and target in turn; the last one repeats.
  void On(const std::string& method, const std::string& target, std::vector<FakeReply> replies);

  // Replies to every request for method and target with what make builds from it (a service
  // that quotes back what it was sent); takes precedence over On.
  void OnRequest(const std::string& method, const std::string& target,
                 std::function<FakeReply(const FakeRequest&)> make);

  std::vector<FakeRequest> Requests() const;
  // Waits until n requests have arrived or the timeout passes; true when they have.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;

  // Stops listening and closes every connection; later connects are refused.
  void Stop();

 private:
  struct Connection;
  void serve();
  bool acceptOne();
  bool readFrom(Connection& c);
  // Handles every complete request in the buffer; false when the connection is to close.
  bool handleBuffered(Connection& c);
  FakeReply replyFor(const FakeRequest& req);

  common::Fd listen_;
  common::Fd wakeRead_, wakeWrite_;
  int port_ = 0;
  int nextConnection_ = 1;
  bool stopRequested_ = false;  // set by a reply with stopService; serving thread only
  std::vector<std::unique_ptr<Connection>> connections_;
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::map<std::pair<std::string, std::string>, std::vector<FakeReply>> scripts_;
  std::map<std::pair<std::string, std::string>, std::function<FakeReply(const FakeRequest&)>> makers_;
  std::vector<FakeRequest> requests_;
  std::thread thread_;
};

}  // namespace hx::test
