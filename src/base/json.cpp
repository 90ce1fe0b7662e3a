#include "base/json.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace quorrel::json {

namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

using Library = nlohmann::json;

// The text with every byte that is not well-formed UTF-8 and every "\u" escape of an unpaired
// surrogate replaced by U+FFFD, so that what is read can always be written back as valid UTF-8.
// A backslash is only valid inside a string, so escapes are found without tracking strings.
std::string repairedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const long unit = unicodeEscape(text.substr(i));
      if (isHighSurrogate(unit) && isLowSurrogate(unicodeEscape(text.substr(i + 6)))) {
        out.append(text.substr(i, 12));
        i += 12;
      } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
        out.append(kReplacementEscape);
        i += 6;
      } else {
        out.append(text.substr(i, 2));
        i += 2;
      }
      continue;
    }
    const std::size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      out.append(kReplacementCharacter);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// Builds a Value from the library's parse events, refusing nesting deeper than kMaxNesting and
// numbers that do not fit a double.
class ValueBuilder : public nlohmann::json_sax<Library> {
 public:
  std::optional<Value> result;
  std::string error;

  bool null() override { return add(Value(nullptr)); }
  bool boolean(bool value) override { return add(Value(value)); }
  bool number_integer(number_integer_t value) override { return add(Value(static_cast<double>(value))); }
  bool number_unsigned(number_unsigned_t value) override { return add(Value(static_cast<double>(value))); }
  bool number_float(number_float_t value, const string_t&) override {
    if (!std::isfinite(value)) return refuse("number out of range");
    return add(Value(value));
  }
  bool string(string_t& value) override { return add(Value(std::move(value))); }
  bool binary(binary_t&) override { return refuse("binary value"); }
  bool start_object(std::size_t) override { return open(Value(Object{})); }
  bool key(string_t& value) override {
    keys_.back() = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array{})); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return refuse(ex.what());
  }

 private:
  bool refuse(std::string reason) {
    if (error.empty()) error = std::move(reason);
    return false;
  }
  bool open(Value container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxNesting)) return refuse("nesting too deep");
    open_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Value done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return add(std::move(done));
  }
  bool add(Value value) {
    if (open_.empty()) {
      result = std::move(value);
    } else if (auto* array = std::get_if<Array>(&open_.back().data)) {
      array->push_back(std::move(value));
    } else {
      std::get<Object>(open_.back().data)[keys_.back()] = std::move(value);
    }
    return true;
  }

  std::vector<Value> open_;
  std::vector<std::string> keys_;
};

// Above this a double no longer holds every whole number.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

Library toLibrary(const Value& value) {
  if (const bool* b = value.as<bool>()) return *b;
  if (const double* d = value.as<double>()) {
    if (!std::isfinite(*d)) return nullptr;
    // A whole number (an identifier, a count) is written as one: 5, not 5.0.
    const bool negativeZero = *d == 0 && std::signbit(*d);
    if (std::trunc(*d) == *d && std::fabs(*d) <= kLargestExactInteger && !negativeZero)
      return static_cast<std::int64_t>(*d);
    return *d;
  }
  if (const std::string* s = value.as<std::string>()) return *s;
  if (const Array* a = value.as<Array>()) {
    Library out = Library::array();
    for (const Value& element : *a) out.push_back(toLibrary(element));
    return out;
  }
  if (const Object* o = value.as<Object>()) {
    Library out = Library::object();
    for (const auto& [key, member] : *o) out[key] = toLibrary(member);
    return out;
  }
  return nullptr;
}

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error) {
  const std::string repaired = repairedText(text);
  ValueBuilder builder;
  const bool parsed = Library::sax_parse(repaired, &builder, Library::input_format_t::json, true);
  if (parsed && builder.result) return std::move(builder.result);
  if (error) *error = builder.error.empty() ? "not a JSON document" : builder.error;
  return std::nullopt;
}

std::string serialize(const Value& value, bool pretty) {
  return toLibrary(value).dump(pretty ? 2 : -1, ' ', false, Library::error_handler_t::replace);
}

}  // namespace quorrel::json
