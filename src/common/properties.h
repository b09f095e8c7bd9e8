#pragma once

#include <map>
#include <string>

#include "common/error.h"

namespace hx::common {

// A Java properties table: key text to value text, both UTF-8.
class Properties {
 public:
  // The stored value, even when empty; the default only when the key is absent.
  std::string GetOr(const std::string& key, const std::string& def) const;
  // The stored value, or the empty text when the key is absent.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const { return entries_.count(key) != 0; }

  void Set(const std::string& key, const std::string& value) { entries_[key] = value; }
  const std::map<std::string, std::string>& Entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::map<std::string, std::string> entries_;
};

// Builds a table from the bytes of a properties file. Never fails: invalid UTF-8 and broken
// escapes read as U+FFFD.
Properties ParseProperties(const std::string& bytes);

// Loads a properties file; the open or read error comes back unchanged ("open <path>: <reason>").
Result<Properties> LoadProperties(const std::string& file);

}  // namespace hx::common
