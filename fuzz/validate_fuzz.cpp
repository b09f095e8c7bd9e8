#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/input.h"

// The bytes up to the first NUL are a field's validate attribute, the rest an answer to check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hx::cli;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t nul = bytes.find('\0');
  std::string terms = bytes.substr(0, nul);
  std::string answer = nul == std::string::npos ? "" : bytes.substr(nul + 1);

  std::string value;
  Attrs attrs = {{"validate", terms}};
  FieldRef field{"F", &attrs, &value};
  auto validator = getStringFieldValidator(field);
  if (!validator.ok()) {
    (void)validator.error().Text();
    return 0;
  }
  if (!*validator) std::abort();
  if (auto err = (*validator)(answer)) (void)err.Text();
  return 0;
}
