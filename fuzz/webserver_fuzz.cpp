#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/client_internal.h"

// The bytes are a webserver.json; a URL made from it ends in a port within 16 bits and a slash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto url = hx::common::baseUrlFromWebServerJson(std::string(reinterpret_cast<const char*>(data), size));
  if (!url.ok()) {
    (void)url.error().Text();
    return 0;
  }
  if (url->size() < 2 || url->back() != '/') std::abort();
  size_t colon = url->rfind(':');
  if (colon == std::string::npos) std::abort();
  std::string port = url->substr(colon + 1, url->size() - colon - 2);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) std::abort();
  if (std::stol(port) > 65535) std::abort();
  return 0;
}
