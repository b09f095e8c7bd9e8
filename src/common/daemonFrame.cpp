/*
 * Encodes and decodes the hand-off frame that tells a background copy what to exec: a 4-byte
 * big-endian length followed by a compact JSON object with Executable and Args. Encoding first
 * replaces invalid UTF-8, which nlohmann's dump would otherwise reject with an exception. Decoding
 * matches member names without regard to ASCII case, ignores unknown members and treats null as
 * absent. readJsonMsg reads the header and body through ReadFull over any ByteReader, refusing a
 * length above maxFrameSize before it allocates.
 */
#include "common/daemonFrame.h"

#include "common/utf8.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

namespace hx::common {

const Error ErrEOF = NewError("EOF");
const Error ErrUnexpectedEOF = NewError("unexpected EOF");

namespace {

using OrderedJson = nlohmann::ordered_json;


bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Each char is cast to unsigned char because std::tolower is undefined for negative
           // values other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Status decodeString(const OrderedJson& v, const std::string& what, std::string& out) {
  // Null leaves out unchanged, so a null member keeps the default empty string.
  if (v.is_null()) return {};
  if (!v.is_string()) return Errorf("cannot decode %s: %s is not a string", what, v.type_name());
  out = v.get<std::string>();
  return {};
}

Status decodeArgs(const OrderedJson& v, std::vector<std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return Errorf("cannot decode Args: %s is not an array", v.type_name());
  // A null element becomes an empty string, and any non-string element fails the whole decode.
  out.clear();
  for (const auto& item : v) {
    out.emplace_back();
    HX_RETURN_IF_ERROR(decodeString(item, "Args", out.back()));
  }
  return {};
}

// nlohmann's texts start with "[json.exception...] "; the rest is the reason.
std::string jsonReason(const std::exception& e) {
  std::string text = e.what();
  size_t end = text.find("] ");
  // The prefix is stripped only when the text starts with '['. An empty text has no "] ", so it is
  // never indexed.
  return end != std::string::npos && text[0] == '[' ? text.substr(end + 2) : text;
}

}  // namespace

Result<size_t> StringReader::Read(char* buf, size_t n) {
  size_t take = std::min(n, data_.size());
  // Limiting each call to chunk bytes lets a reader hand out short reads one piece at a time.
  if (chunk_ != 0) take = std::min(take, chunk_);
  std::memcpy(buf, data_.data(), take);
  data_.remove_prefix(take);
  return take;
}

Status ReadFull(ByteReader& r, char* buf, size_t n) {
  size_t got = 0;
  // For example, asking for 4 bytes and getting 2 then 0 gives ErrUnexpectedEOF. An error from the
  // reader is returned as it is.
  while (got < n) {
    HX_ASSIGN_OR_RETURN(size_t k, r.Read(buf + got, n - got));
    if (k == 0) return got == 0 ? ErrEOF : ErrUnexpectedEOF;
    got += k;
  }
  return {};
}

std::string ReplaceInvalidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = Utf8SequenceLength(s, i);
    // A length of 0 marks an invalid byte; only that single byte is replaced and the scan moves on
    // by one.
    if (len == 0) {
      out += kReplacementChar;
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string EncodeDaemonCommand(const DaemonCommand& cmd) {
  OrderedJson args = OrderedJson::array();
  for (const auto& a : cmd.Args) args.push_back(ReplaceInvalidUtf8(a));
  OrderedJson j;
  j["Executable"] = ReplaceInvalidUtf8(cmd.Executable);
  j["Args"] = std::move(args);
  return j.dump();
}

Result<DaemonCommand> DecodeDaemonCommand(std::string_view body) {
  OrderedJson j;
  try {
    j = OrderedJson::parse(body);
  } catch (const std::exception& e) {
    return NewError(jsonReason(e));
  }
  if (!j.is_object()) return Errorf("cannot decode hand-off command: %s is not an object", j.type_name());
  DaemonCommand cmd;
  // Members match without regard to case, as every record read here does.
  for (const auto& [key, value] : j.items()) {
    if (equalFoldAscii(key, "Executable")) {
      HX_RETURN_IF_ERROR(decodeString(value, "Executable", cmd.Executable));
    } else if (equalFoldAscii(key, "Args")) {
      HX_RETURN_IF_ERROR(decodeArgs(value, cmd.Args));
    }
  }
  return cmd;
}

std::string EncodeFrame(const DaemonCommand& cmd) {
  std::string body = EncodeDaemonCommand(cmd);
  auto n = static_cast<uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  // Writes the length high byte first, so a 300-byte body gets the header 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  return frame + body;
}

Result<DaemonCommand> readJsonMsg(ByteReader& r) {
  unsigned char header[4];
  HX_RETURN_IF_ERROR(ReadFull(r, reinterpret_cast<char*>(header), sizeof header));
  uint32_t n = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | header[3];
  // The limit is checked before the body buffer is allocated, so a bad header cannot cause a huge
  // allocation.
  if (n > maxFrameSize) return NewError("hand-off frame too large");
  std::string body(n, '\0');
  HX_RETURN_IF_ERROR(ReadFull(r, body.data(), n));
  return DecodeDaemonCommand(body);
}

}  // namespace hx::common
