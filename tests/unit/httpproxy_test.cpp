#include "common/httpproxy.h"

#include <gtest/gtest.h>

#include <map>

#include "common/httptransport.h"

namespace hx::common {
namespace {

TEST(ProxyForUrl, ChoosesByEnvironment) {
  struct {
    std::map<std::string, std::string> env;
    std::string scheme, host, port, want;
  } cases[] = {
      {{}, "http", "example.com", "80", ""},
      {{{"HTTP_PROXY", "p:3128"}}, "http", "example.com", "80", "p:3128"},
      {{{"http_proxy", "low:1"}}, "http", "example.com", "80", "low:1"},
      {{{"HTTP_PROXY", "up:1"}, {"http_proxy", "low:1"}}, "http", "example.com", "80", "up:1"},
      {{{"HTTP_PROXY", "up:1"}, {"http_proxy", "low:1"}, {"REQUEST_METHOD", "GET"}}, "http", "e.com", "80", "low:1"},
      {{{"HTTP_PROXY", "p:1"}}, "https", "example.com", "443", ""},
      {{{"https_proxy", "s:1"}}, "https", "example.com", "443", "s:1"},
      // Loopback never goes through a proxy.
      {{{"HTTP_PROXY", "p:1"}}, "http", "localhost", "80", ""},
      {{{"HTTP_PROXY", "p:1"}}, "http", "LocalHost", "80", ""},
      {{{"HTTP_PROXY", "p:1"}}, "http", "127.0.0.1", "80", ""},
      {{{"HTTP_PROXY", "p:1"}}, "http", "127.200.3.4", "80", ""},
      {{{"HTTP_PROXY", "p:1"}}, "http", "::1", "80", ""},
      {{{"HTTP_PROXY", "p:1"}}, "http", "::ffff:127.0.0.1", "80", ""},
      {{{"HTTP_PROXY", "p:1"}}, "http", "128.0.0.1", "80", "p:1"},
      {{{"HTTP_PROXY", "p:1"}}, "http", "localhost.example", "80", "p:1"},
      // NO_PROXY forms.
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*"}}, "http", "a.b", "80", ""},
      {{{"HTTP_PROXY", "p:1"}, {"no_proxy", "b.com"}}, "http", "b.com", "80", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", " x.org , B.com"}}, "http", "a.b.com", "80", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "b.com"}}, "http", "ab.com", "80", "p:1"},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", ".b.com"}}, "http", "b.com", "80", "p:1"},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*.b.com"}}, "http", "a.b.com", "80", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "b.com:8080"}}, "http", "b.com", "80", "p:1"},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "b.com:8080"}}, "http", "b.com", "8080", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http", "10.9.8.7", "80", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http", "11.0.0.1", "80", "p:1"},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "fd00::/8"}}, "http", "fd12::1", "80", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "192.0.2.1"}}, "http", "192.0.2.1", "80", ""},
  };
  for (const auto& c : cases) {
    auto env = [&](const std::string& name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(ProxyForUrl(c.scheme, c.host, c.port, env), c.want) << c.scheme << "://" << c.host << ":" << c.port;
  }
}

// Wherever a transport error quotes the proxy value, its password shows as "***", whatever
// the value's form and the password's length.
TEST(MaskProxyValue, PasswordOfTheQuotedValue) {
  const std::string cut = "Unsupported proxy syntax in 'http://user:" + std::string(200, 'p');
  struct {
    std::string proxy, text, shown;
  } cases[] = {
      {"user:p#w@127.0.0.1:3128", "Unsupported proxy syntax in 'user:p#w@127.0.0.1:3128'",
       "Unsupported proxy syntax in 'user:***@127.0.0.1:3128'"},
      {"http://user:a b7secret@127.0.0.1:3128",
       "syntax in 'http://user:a b7secret@127.0.0.1:3128': Malformed",
       "syntax in 'http://user:***@127.0.0.1:3128': Malformed"},
      {"socks5h://u:x@y:z@[::1]:1080",
       "for 'socks5h://u:x@y:z@[::1]:1080' and 'socks5h://u:x@y:z@[::1]:1080'",
       "for 'socks5h://u:***@[::1]:1080' and 'socks5h://u:***@[::1]:1080'"},
      {"u:\xC3\xA9@h:1", "'u:\xC3\xA9@h:1'", "'u:***@h:1'"},
      // Cut inside the password by a bounded error buffer.
      {"http://user:" + std::string(300, 'p') + "@h:1", cut, "Unsupported proxy syntax in 'http://user:***"},
      // No password, or another value: the text as it is.
      {"http://user@127.0.0.1:3128", "in 'http://user@127.0.0.1:3128'", "in 'http://user@127.0.0.1:3128'"},
      {"user:pw@h:1",
       "Failed to connect to h port 1 after 0 ms: user:", "Failed to connect to h port 1 after 0 ms: user:"},
      {"user:pw@h:1", "user:px@h:1", "user:px@h:1"},
      {"", "user:pw@h:1", "user:pw@h:1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaskProxyValue(c.text, c.proxy), c.shown) << c.proxy << " in " << c.text;
}

}  // namespace
}  // namespace hx::common
