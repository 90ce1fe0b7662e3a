#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace quorrel::platform {

// A stored setting: a Bool, a double, a text or a table of text -> value. (It is a JSON value;
// the program stores only those four kinds.)
using SettingValue = json::Value;
using SettingTable = json::Object;

// The user's settings (the standard per-user defaults domain). Absent keys and values of another
// type are told apart: `value` is nullopt only when the key is absent, while the typed readers
// return nullopt for both, so callers that care check `contains` or `value` first.
// Main thread only.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored value, or nullopt when the key is absent. Never fails.
  virtual std::optional<SettingValue> value(const std::string& key) const = 0;
  // Stores the value; readers see it at once, the backing storage soon after. Never fails: a
  // storage error is reported by the backend and the in-memory value stays.
  virtual void setValue(const std::string& key, SettingValue value) = 0;
  // Removes the key if present.
  virtual void removeValue(const std::string& key) = 0;
  // Writes pending changes to storage now (at quit). Never fails.
  virtual void flush() = 0;

  bool contains(const std::string& key) const { return value(key).has_value(); }
  std::optional<bool> boolValue(const std::string& key) const { return typed<bool>(key); }
  std::optional<double> doubleValue(const std::string& key) const { return typed<double>(key); }
  // The boolean reading of any stored value: a Bool as it is, a number true when it is not
  // zero; nullopt for an absent key or another kind of value.
  std::optional<bool> booleanReading(const std::string& key) const {
    if (auto number = typed<double>(key)) return *number != 0.0;
    return typed<bool>(key);
  }
  std::optional<std::string> stringValue(const std::string& key) const {
    return typed<std::string>(key);
  }
  std::optional<SettingTable> tableValue(const std::string& key) const {
    return typed<SettingTable>(key);
  }

 private:
  template <class T>
  std::optional<T> typed(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (const T* t = v->as<T>()) return *t;
    return std::nullopt;
  }
};

}  // namespace quorrel::platform
