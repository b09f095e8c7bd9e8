#pragma once

#include <map>
#include <string>

#include "cli/byteReader.h"
#include "common/error.h"
#include "common/fd.h"

namespace hx::cli {

// Answers given in advance: lower-cased key to text.
using Responses = std::map<std::string, std::string>;

// Reads a response file: one JSON object of scalar members. Keys are lower-cased,
// values become text, null members are skipped and later members win. Every refusal
// of the file's shape is "Invalid JSON"; syntax and read errors come back unchanged.
// The stream is read to its end or to the first error and never closed here.
common::Result<Responses> ParseResponses(ByteReader& rdr);

// Opens the response file at path and reads it; file holds it open afterwards. Failures are
// fatal errors with exit code 4. Standard input named as the file is read through the
// prompts' own reader.
common::Result<Responses> LoadResponseFile(const std::string& path, common::Fd& file);

}  // namespace hx::cli
