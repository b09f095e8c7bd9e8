/*
 * Parses arbitrary bytes as properties and looks up each parsed key; only a crash fails a run.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto props = hx::common::ParseProperties(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& [key, value] : props.Entries()) (void)props.Get(key);
  return 0;
}
