#include "platform/sim/system/sim_settings_store.h"

namespace quorrel::sim {

std::optional<platform::SettingValue> SimSettingsStore::value(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SimSettingsStore::setValue(const std::string& key, platform::SettingValue value) {
  values_[key] = std::move(value);
  ++writeCount_;
}

void SimSettingsStore::removeValue(const std::string& key) {
  values_.erase(key);
  ++writeCount_;
}

}  // namespace quorrel::sim
