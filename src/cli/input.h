#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/console.h"
#include "cli/prompt.h"
#include "common/error.h"
#include "common/rfc3339.h"

namespace hx::cli {

// Lower-cased key to text, from the response file; create_account adds generated values.
using AnswerMap = std::map<std::string, std::string>;

// A field's descriptor: named attributes (prompt, response, validate, type, confirm, enum);
// other keys are ignored.
struct Attr {
  std::string key;
  std::string value;
};
using Attrs = std::vector<Attr>;

enum class FieldKind { Text, Timestamp, YesNo };

// One row of a record's descriptor table: the field's name, its member (whose type gives the
// kind) and its descriptor.
template <class R>
struct FieldDef {
  std::string name;
  std::variant<std::string R::*, common::Timestamp R::*, bool R::*> member;
  Attrs attrs;
};

// One field of one record as the engine sees it.
struct FieldRef {
  std::string_view name;
  const Attrs* attrs;
  std::variant<std::string*, common::Timestamp*, bool*> value;

  FieldKind Kind() const { return static_cast<FieldKind>(value.index()); }
  std::optional<std::string> Attribute(std::string_view key) const;
};

// An answer record is a type with `static const std::vector<FieldDef<R>>& Fields()`.
template <class R>
concept AnswerRecord = requires {
  { R::Fields() } -> std::convertible_to<const std::vector<FieldDef<R>>&>;
};

template <AnswerRecord R>
std::vector<FieldRef> BindFields(R& record) {
  std::vector<FieldRef> refs;
  for (const auto& def : R::Fields()) {
    FieldRef ref{def.name, &def.attrs, {}};
    std::visit([&](auto member) { ref.value = &(record.*member); }, def.member);
    refs.push_back(ref);
  }
  return refs;
}

using StringPrompter = std::function<common::Result<std::string>()>;
using TimePrompter = std::function<common::Result<common::Timestamp>()>;
using BoolPrompter = std::function<common::Result<bool>()>;

// Fills the record field by field in declaration order, from the answer map or by prompting,
// and stops at the first failure (whose field is cleared). A fault in a descriptor table ends
// the program with its text on standard error and exit code 2.
common::Status AskFields(const std::vector<FieldRef>& fields, const AnswerMap& answers,
                         Console& c = StdConsole());

template <AnswerRecord R>
common::Status AskStruct(R& record, const AnswerMap& answers, Console& c = StdConsole()) {
  return AskFields(BindFields(record), answers, c);
}

// The first fault of a descriptor table, as AskFields would find it; null when there is none.
common::Error VerifyFields(const std::vector<FieldRef>& fields);

template <AnswerRecord R>
common::Error VerifyAnswerRecord() {
  R record{};
  return VerifyFields(BindFields(record));
}

// Per-field operations. Those returning Result fail only for a fault in the descriptor.
bool isProvider(const FieldRef& f);
bool isProvided(const std::vector<FieldRef>& fields, const FieldRef& f);
std::string getFieldPrompt(const FieldRef& f);
std::string getResponseName(const FieldRef& f);
std::string getStringFieldType(const FieldRef& f);
std::string getTimeFieldType(const FieldRef& f);
// An empty Validator when the field declares no terms.
common::Result<Validator> getStringFieldValidator(const FieldRef& f);
common::Result<std::vector<std::string>> getEnumFieldValues(const FieldRef& f);
common::Result<bool> isConfirmPassword(const FieldRef& f);

// Both bounds included; the length counts bytes.
Validator validateLength(long long min, long long max);
// Byte-exact match with one of the values.
Validator validateEnum(std::vector<std::string> values);

// The map's answer under the lower-cased key (used as stored), else the prompter's.
common::Result<std::string> getStringResponse(const std::string& key, const AnswerMap& answers,
                                              const Validator& validator,
                                              const StringPrompter& prompter);
common::Result<common::Timestamp> getTimeResponse(const std::string& key,
                                                  const AnswerMap& answers,
                                                  const TimePrompter& prompter);
common::Result<bool> getBoolResponse(const std::string& key, const AnswerMap& answers,
                                     const BoolPrompter& prompter);

}  // namespace hx::cli
