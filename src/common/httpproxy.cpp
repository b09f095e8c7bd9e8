/*
 * Decides from the environment, read through an EnvLookup, whether a request to a host goes
 * through a proxy and which one. ProxyForUrl picks the proxy variable by scheme and never proxies
 * loopback hosts. It then tests each comma-separated NO_PROXY entry with entryExcludes. That test
 * tries a lone "*", a CIDR block, a bare address, and then a host name with an optional port and
 * domain suffix. parseIp turns addresses into 16 bytes, so IPv4 and IPv6 entries are compared on
 * the same path.
 */
#include "common/httpproxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace hx::common {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// An address as 16 bytes, IPv4 in its IPv4-mapped form, so both families compare alike.
std::optional<std::array<unsigned char, 16>> parseIp(const std::string& text) {
  std::array<unsigned char, 16> ip{};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool isMappedV4(const std::array<unsigned char, 16>& ip) {
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), prefix, 12) == 0;
}

// "10.0.0.0/8" or "fe80::/10"; nullopt when the entry is no CIDR block.
std::optional<bool> cidrContains(const std::string& entry, const std::array<unsigned char, 16>& ip) {
  size_t slash = entry.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto net = parseIp(entry.substr(0, slash));
  std::string bitsText = entry.substr(slash + 1);
  // One to three digits only, so stoi cannot overflow. A "/x" or "/1000" makes the entry no CIDR
  // block, and entryExcludes then judges it as an address or a name.
  if (!net || bitsText.empty() || bitsText.size() > 3 ||
      !std::all_of(bitsText.begin(), bitsText.end(), ::isdigit)) {
    return std::nullopt;
  }
  int bits = std::stoi(bitsText);
  bool v4 = isMappedV4(*net) && entry.find(':') == std::string::npos;
  if (bits > (v4 ? 32 : 128)) return std::nullopt;
  if (v4) {
    if (!isMappedV4(ip)) return false;
    bits += 96;
  }
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, mask = 0x80 >> (i % 8);
    if ((ip[byte] & mask) != ((*net)[byte] & mask)) return false;
  }
  return true;
}

// Splits "name:port" (or "[v6]:port"); no port leaves port empty.
void splitHostPort(const std::string& entry, std::string& host, std::string& port) {
  host = entry;
  port.clear();
  if (!entry.empty() && entry[0] == '[') {
    size_t close = entry.find(']');
    if (close == std::string::npos) return;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
    return;
  }
  size_t colon = entry.rfind(':');
  // Only a lone ':' separates a port, so a bare IPv6 address such as "fe80::1" stays whole as the
  // host.
  if (colon != std::string::npos && entry.find(':') == colon) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
}

bool entryExcludes(const std::string& rawEntry, const std::string& host, const std::string& port) {
  std::string entry = lower(trim(rawEntry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  auto hostIp = parseIp(host);
  if (hostIp) {
    if (auto inBlock = cidrContains(entry, *hostIp)) return *inBlock;
  }
  if (auto ip = parseIp(entry)) return hostIp && *ip == *hostIp;
  std::string name, entryPort;
  splitHostPort(entry, name, entryPort);
  // An entry with a port matches only that port; one without a port matches any port.
  if (!entryPort.empty() && entryPort != port) return false;
  if (auto ip = parseIp(name)) return hostIp && *ip == *hostIp;
  // "*.example.com" becomes ".example.com", which matches subdomains only. A bare "example.com"
  // matches itself and its subdomains, but not "badexample.com".
  if (name.rfind("*.", 0) == 0) name.erase(0, 1);
  if (name.empty()) return false;
  if (name[0] == '.') return host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0;
  if (host == name) return true;
  std::string suffix = "." + name;
  return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string firstSet(const EnvLookup& env, const std::string& upper, const std::string& lowerName) {
  // An empty upper-case value counts as unset and falls through to the lower-case name.
  std::string v = env(upper);
  return v.empty() ? env(lowerName) : v;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  if (lower(host) == "localhost") return true;
  auto ip = parseIp(host);
  if (!ip) return false;
  if (isMappedV4(*ip)) return (*ip)[12] == 127;
  std::array<unsigned char, 16> one{};
  one[15] = 1;
  return *ip == one;
}

std::string ProxyForUrl(const std::string& scheme, const std::string& host, const std::string& port,
                        const EnvLookup& env) {
  std::string s = lower(scheme);
  std::string proxy;
  if (s == "https") {
    proxy = firstSet(env, "HTTPS_PROXY", "https_proxy");
  } else if (s == "http") {
    // Under CGI the upper-case name can be set by a request header.
    proxy = env("REQUEST_METHOD").empty() ? firstSet(env, "HTTP_PROXY", "http_proxy") : env("http_proxy");
  }
  if (proxy.empty()) return "";
  std::string h = lower(host);
  // Checked before NO_PROXY, so loopback hosts are never proxied, whatever the list says.
  if (IsLoopbackHost(h)) return "";
  std::stringstream noProxy(firstSet(env, "NO_PROXY", "no_proxy"));
  for (std::string entry; std::getline(noProxy, entry, ',');) {
    if (entryExcludes(entry, h, port)) return "";
  }
  return proxy;
}

std::string ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

}  // namespace hx::common
