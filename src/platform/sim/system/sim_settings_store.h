#pragma once

#include <map>

#include "platform/settings_store.h"

namespace quorrel::sim {

// Settings held in memory; `flushCount` tells how often the program asked to persist.
class SimSettingsStore : public platform::SettingsStore {
 public:
  std::optional<platform::SettingValue> value(const std::string& key) const override;
  void setValue(const std::string& key, platform::SettingValue value) override;
  void removeValue(const std::string& key) override;
  void flush() override { ++flushCount_; }

  int writeCount() const { return writeCount_; }
  int flushCount() const { return flushCount_; }
  const std::map<std::string, platform::SettingValue>& all() const { return values_; }

 private:
  std::map<std::string, platform::SettingValue> values_;
  int writeCount_ = 0;
  int flushCount_ = 0;
};

}  // namespace quorrel::sim
