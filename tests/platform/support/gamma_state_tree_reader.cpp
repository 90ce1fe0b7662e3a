#include "platform/support/gamma_state_tree_reader.h"

#include <cstdint>
#include <vector>

#include "base/json.h"

namespace quorrel::test_support {

namespace {

using linux_backend::GammaRamp;
using linux_backend::GammaStateEntry;

constexpr std::size_t kDigestDigits = 16;
constexpr std::size_t kEntryDigits = 4;

std::optional<std::uint64_t> parseHex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (nibble < 0) return std::nullopt;
    value = value << 4 | std::uint64_t(nibble);
  }
  return value;
}

std::optional<std::vector<std::uint16_t>> parseChannel(const json::Value* value) {
  const std::string* text = value ? value->as<std::string>() : nullptr;
  if (!text || text->empty() || text->size() % kEntryDigits != 0) return std::nullopt;
  std::vector<std::uint16_t> channel;
  channel.reserve(text->size() / kEntryDigits);
  for (std::size_t i = 0; i < text->size(); i += kEntryDigits) {
    const auto entry = parseHex(std::string_view(*text).substr(i, kEntryDigits), kEntryDigits);
    if (!entry) return std::nullopt;
    channel.push_back(std::uint16_t(*entry));
  }
  return channel;
}

const json::Value* field(const json::Object& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::map<std::string, GammaStateEntry>> parseGammaStateRecordThroughTree(std::string_view text) {
  const auto document = json::parse(text);
  const json::Object* root = document ? document->as<json::Object>() : nullptr;
  const json::Value* outputs = root ? field(*root, "outputs") : nullptr;
  if (!outputs || !outputs->as<json::Object>()) return std::nullopt;
  std::map<std::string, GammaStateEntry> entries;
  for (const auto& [name, value] : *outputs->as<json::Object>()) {
    const json::Object* entry = value.as<json::Object>();
    const json::Value* original = entry ? field(*entry, "original") : nullptr;
    const json::Object* channels = original ? original->as<json::Object>() : nullptr;
    const json::Value* written = entry ? field(*entry, "written") : nullptr;
    const json::Value* before = entry ? field(*entry, "before") : nullptr;
    auto red = channels ? parseChannel(field(*channels, "red")) : std::nullopt;
    auto green = channels ? parseChannel(field(*channels, "green")) : std::nullopt;
    auto blue = channels ? parseChannel(field(*channels, "blue")) : std::nullopt;
    const auto digestOf = [](const json::Value* value) {
      return value && value->as<std::string>() ? parseHex(*value->as<std::string>(), kDigestDigits) : std::nullopt;
    };
    const auto digest = digestOf(written);
    // A record without the digest before the last one has only the last.
    const auto earlier = before ? digestOf(before) : digest;
    if (!red || !green || !blue || red->size() != green->size() || red->size() != blue->size() || !digest ||
        !earlier) {
      return std::nullopt;
    }
    entries[name] = GammaStateEntry{GammaRamp{std::move(*red), std::move(*green), std::move(*blue)}, *digest, *earlier};
  }
  return entries;
}

bool sameReading(const std::optional<std::map<std::string, GammaStateEntry>>& a,
                 const std::optional<std::map<std::string, GammaStateEntry>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (auto i = a->begin(), j = b->begin(); i != a->end(); ++i, ++j) {
    if (i->first != j->first || i->second.original != j->second.original || i->second.written != j->second.written ||
        i->second.before != j->second.before) {
      return false;
    }
  }
  return true;
}

}  // namespace quorrel::test_support
