#pragma once

#include <functional>
#include <string>

namespace hx::common {

// Reads one environment variable; empty when unset.
using EnvLookup = std::function<std::string(const std::string& name)>;

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1, IPv4-mapped 127/8).
// host is bare: no brackets, no port.
bool IsLoopbackHost(const std::string& host);

// The proxy to use for a request, or empty for a direct connection. Taken from
// HTTP_PROXY / HTTPS_PROXY (also lower case) by scheme and filtered by NO_PROXY;
// loopback never goes through a proxy.
std::string ProxyForUrl(const std::string& scheme, const std::string& host, const std::string& port,
                        const EnvLookup& env);

std::string ProcessEnv(const std::string& name);

}  // namespace hx::common
