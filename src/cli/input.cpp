/*
 * Asks the questions of an answer record. Each field's attributes choose its prompt, validator and
 * response name; a value found in the answer map is validated and taken, and otherwise the console
 * prompt runs. AskFields walks the fields in order and writes each result into the record through
 * the field's pointer. VerifyFields builds the same plans without prompting and returns a faulty
 * table as an error, while AskFields stops the program on one.
 */
#include "cli/input.h"

#include <charconv>
#include <cstdlib>

#include "common/fatalError.h"
#include "common/misc.h"
#include "common/trimspace.h"

namespace hx::cli {

using common::Error;
using common::Result;
using common::Sprintf;

namespace {

// A field whose name ends in this is a companion that records whether its field was already set.
constexpr std::string_view kProvidedSuffix = "_Provided";
constexpr long long kDefaultMaxLength = 8192;

// Splits at every comma and trims each piece. Empty pieces are kept, so "a,,b" gives a, an empty
// piece and b, and "" gives one empty piece.
std::vector<std::string> splitTrimmed(const std::string& s) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    pieces.push_back(common::TrimSpace(s.substr(start, comma - start)));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

// The yes/no words, in any case.
std::optional<bool> yesNoWord(const std::string& text) {
  // Lowercased first, so "YES" and "True" match; a word in neither list gives no value rather than
  // false.
  const std::string word = common::ToLowerUnicode(text);
  for (const char* yes : {"1", "t", "y", "yes", "true"}) {
    if (word == yes) return true;
  }
  for (const char* no : {"0", "f", "n", "no", "false"}) {
    if (word == no) return false;
  }
  return std::nullopt;
}

// Accepts only a whole decimal number. from_chars takes a leading minus, so "-1" parses, while
// "+1" and "2x" are rejected.
Result<long long> parseBound(const std::string& text) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return common::Errorf("length bound \"%s\" out of range", text);
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    return common::Errorf("invalid length bound \"%s\"", text);
  }
  return v;
}

// Applies one validation term ("len>=2") to the bounds.
Error applyTerm(const std::string& term, long long& min, long long& max) {
  // For "len >= 2" the digit is at 7, the trimmed comparator is ">=" and 2 becomes min; for
  // "len<8", 8 becomes max. A term with no digit, or a digit right after "len", is rejected.
  if (term.rfind("len", 0) != 0) return common::NewError("unknown validation term");
  size_t digit = term.find_first_of("0123456789");
  if (digit == std::string::npos || digit == 3) return common::NewError("invalid validation term");
  std::string cmp = common::TrimSpace(std::string_view(term).substr(3, digit - 3));
  if (cmp != ">=" && cmp != "<" && cmp != "<=" && cmp != ">") {
    return common::NewError("invalid validation comparator");
  }
  auto bound = parseBound(common::TrimSpace(std::string_view(term).substr(digit)));
  if (!bound.ok()) return bound.error();
  // Both bounds are inclusive, so the strict and non-strict comparators set the same bound.
  (cmp[0] == '>' ? min : max) = *bound;
  return {};
}

// A text field's validator for the map and the prompt that asks for it.
struct TextPlan {
  Validator validator;
  StringPrompter prompter;
};

// Chooses by type: string and password use the length validator, and enum replaces it with a
// membership check, though a bad validate attribute still fails first. The lambdas copy the
// prompt, the default and the validator, so they outlive the FieldRef; only the console is held by
// reference. The default is the record's value before asking, and password prompts get none.
Result<TextPlan> planText(const FieldRef& f, Console& c) {
  const std::string type = getStringFieldType(f);
  const std::string prompt = getFieldPrompt(f);
  const std::string def = *std::get<std::string*>(f.value);
  auto length = getStringFieldValidator(f);
  if (!length.ok()) return length.error();
  Validator v = *length;
  if (type == "string") {
    return TextPlan{v, [=, &c] { return promptString(prompt, v, def, c); }};
  }
  if (type == "password") {
    auto confirm = isConfirmPassword(f);
    if (!confirm.ok()) return confirm.error();
    bool twice = *confirm;
    return TextPlan{v, [=, &c] { return promptPassword(prompt, twice, v, c); }};
  }
  if (type == "enum") {
    auto values = getEnumFieldValues(f);
    if (!values.ok()) return values.error();
    std::vector<std::string> list = *values;
    return TextPlan{validateEnum(list), [=, &c] { return promptEnum(prompt, list, def, c); }};
  }
  return common::NewError("unknown string type");
}

Result<TimePrompter> planTime(const FieldRef& f, Console& c) {
  if (getTimeFieldType(f) != "timestamp") return common::NewError("unknown time type");
  const std::string prompt = getFieldPrompt(f);
  const common::Timestamp def = *std::get<common::Timestamp*>(f.value);
  return TimePrompter([=, &c] { return promptTime(prompt, def, c); });
}

// A fault of a descriptor table cannot come from input: stop the program.
[[noreturn]] void tableFault(const Error& err) {
  common::HandleGlobalError(err);
  std::abort();
}

Error askText(const FieldRef& f, const AnswerMap& answers, Console& c) {
  auto plan = planText(f, c);
  if (!plan.ok()) tableFault(plan.error());
  auto got = getStringResponse(getResponseName(f), answers, plan->validator, plan->prompter);
  *std::get<std::string*>(f.value) = got.ok() ? *got : std::string();
  return got.error();
}

Error askTime(const FieldRef& f, const AnswerMap& answers, Console& c) {
  auto prompter = planTime(f, c);
  if (!prompter.ok()) tableFault(prompter.error());
  auto got = getTimeResponse(getResponseName(f), answers, *prompter);
  *std::get<common::Timestamp*>(f.value) = got.ok() ? *got : common::Timestamp{};
  return got.error();
}

Error askBool(const FieldRef& f, const AnswerMap& answers, Console& c) {
  const std::string prompt = getFieldPrompt(f);
  const bool def = *std::get<bool*>(f.value);
  auto got = getBoolResponse(getResponseName(f), answers,
                             [&] { return promptBool(prompt, def, c); });
  *std::get<bool*>(f.value) = got.ok() && *got;
  return got.error();
}

// Keys are lowercased before lookup, so a map entry under a mixed-case key is never found.
const AnswerMap::mapped_type* lookUp(const std::string& key, const AnswerMap& answers) {
  auto it = answers.find(common::ToLowerUnicode(key));
  return it == answers.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> FieldRef::Attribute(std::string_view key) const {
  for (const auto& a : *attrs) {
    if (a.key == key) return a.value;
  }
  return std::nullopt;
}

bool isProvider(const FieldRef& f) {
  return f.name.size() >= kProvidedSuffix.size() &&
         f.name.substr(f.name.size() - kProvidedSuffix.size()) == kProvidedSuffix;
}

// For ImportRoot it looks for ImportRoot_Provided. Only a yes/no companion counts, and a field
// without one is always asked.
bool isProvided(const std::vector<FieldRef>& fields, const FieldRef& f) {
  const std::string companion = std::string(f.name) + std::string(kProvidedSuffix);
  for (const auto& other : fields) {
    if (other.name == companion && other.Kind() == FieldKind::YesNo) {
      return *std::get<bool*>(other.value);
    }
  }
  return false;
}

std::string getFieldPrompt(const FieldRef& f) {
  return f.Attribute("prompt").value_or(std::string(f.name));
}

std::string getResponseName(const FieldRef& f) {
  return f.Attribute("response").value_or(std::string(f.name));
}

// An explicit type wins; otherwise a field with an enum attribute is an enum and any other field
// is a plain string.
std::string getStringFieldType(const FieldRef& f) {
  if (auto type = f.Attribute("type")) return *type;
  return f.Attribute("enum") ? "enum" : "string";
}

std::string getTimeFieldType(const FieldRef& f) {
  return f.Attribute("type").value_or("timestamp");
}

// No validate attribute means no validator, so any length passes. With one, the bounds start at 0
// and kDefaultMaxLength and each term sets one of them, later terms overriding earlier ones:
// "len>=2,len<=64" gives 2 to 64.
Result<Validator> getStringFieldValidator(const FieldRef& f) {
  auto terms = f.Attribute("validate");
  if (!terms) return Validator();
  long long min = 0, max = kDefaultMaxLength;
  for (const auto& term : splitTrimmed(*terms)) {
    if (auto err = applyTerm(term, min, max)) return err;
  }
  return validateLength(min, max);
}

Result<std::vector<std::string>> getEnumFieldValues(const FieldRef& f) {
  auto values = f.Attribute("enum");
  if (!values) return common::NewError("enum string missing values");
  return splitTrimmed(*values);
}

// A missing confirm attribute means a single entry; a word outside the yes/no lists is an error,
// not a no.
Result<bool> isConfirmPassword(const FieldRef& f) {
  auto confirm = f.Attribute("confirm");
  if (!confirm) return false;
  if (auto yes = yesNoWord(*confirm)) return *yes;
  return common::NewError("Invalid confirmation value");
}

Validator validateLength(long long min, long long max) {
  // Both ends are inclusive and length counts bytes: with min 2 and max 64, lengths 2 and 64 pass,
  // while 1 and 65 fail.
  return [min, max](const std::string& text) -> Error {
    auto len = static_cast<long long>(text.size());
    if (len >= min && len <= max) return {};
    return common::Errorf("Must be between %d and %d characters", min, max);
  };
}

Validator validateEnum(std::vector<std::string> values) {
  return [values = std::move(values)](const std::string& text) -> Error {
    for (const auto& v : values) {
      if (v == text) return {};
    }
    return common::Errorf("Invalid value '%s' for enum, must be one of %s", text,
                          joinValues(values));
  };
}

// A value from the map is validated but not trimmed, and a failing value is an error, never a
// fallback to the prompt. The prompter's answer is returned without running the validator here.
Result<std::string> getStringResponse(const std::string& key, const AnswerMap& answers,
                                      const Validator& validator, const StringPrompter& prompter) {
  const std::string* value = lookUp(key, answers);
  if (value == nullptr) return prompter();
  if (validator) {
    if (auto err = validator(*value)) {
      return common::Wrap(err, Sprintf("Response field '%s' failed validation", key));
    }
  }
  return *value;
}

Result<common::Timestamp> getTimeResponse(const std::string& key, const AnswerMap& answers,
                                          const TimePrompter& prompter) {
  const std::string* value = lookUp(key, answers);
  if (value == nullptr) return prompter();
  auto ts = common::ParseRFC3339(*value);
  if (!ts.ok()) {
    return common::Wrap(ts.error(), Sprintf("Response field '%s' is not a valid timestamp", key));
  }
  return ts;
}

Result<bool> getBoolResponse(const std::string& key, const AnswerMap& answers,
                             const BoolPrompter& prompter) {
  const std::string* value = lookUp(key, answers);
  if (value == nullptr) return prompter();
  if (auto yes = yesNoWord(*value)) return *yes;
  return common::Errorf("Response field '%s' failed validation: Invalid boolean value '%s'", key,
                        *value);
}

common::Status AskFields(const std::vector<FieldRef>& fields, const AnswerMap& answers,
                         Console& c) {
  for (const auto& f : fields) {
    // Companions are never asked, and a field whose companion is true keeps the value it already
    // holds.
    if (isProvider(f) || isProvided(fields, f)) continue;
    Error err;
    switch (f.Kind()) {
      case FieldKind::Text: err = askText(f, answers, c); break;
      case FieldKind::Timestamp: err = askTime(f, answers, c); break;
      case FieldKind::YesNo: err = askBool(f, answers, c); break;
    }
    // The first failing field stops the walk; earlier fields keep their answers and later ones are
    // left untouched.
    if (err) return err;
  }
  return {};
}

Error VerifyFields(const std::vector<FieldRef>& fields) {
  for (const auto& f : fields) {
    if (isProvider(f)) {
      if (f.Kind() != FieldKind::YesNo) {
        return common::Errorf("companion %s is not a yes/no field", std::string(f.name));
      }
      continue;
    }
    if (f.Kind() == FieldKind::Text) {
      // Plans are built against the standard console only for their checks; nothing is prompted.
      // Yes/no fields have no attributes to check.
      if (auto plan = planText(f, StdConsole()); !plan.ok()) return plan.error();
    } else if (f.Kind() == FieldKind::Timestamp) {
      if (auto plan = planTime(f, StdConsole()); !plan.ok()) return plan.error();
    }
  }
  return {};
}

}  // namespace hx::cli
