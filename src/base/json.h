#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorrel::json {

struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

// A JSON value. Numbers are doubles; objects keep their keys sorted.
struct Value {
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data = nullptr;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  Value(double d) : data(d) {}
  Value(int i) : data(static_cast<double>(i)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Object o) : data(std::move(o)) {}

  template <class T>
  const T* as() const { return std::get_if<T>(&data); }
  bool operator==(const Value&) const = default;
};

// Containers open at once that a document may have.
inline constexpr int kMaxNesting = 200;

// Parses a whole document; nullopt (with a reason in `error` when given) for anything that is
// not exactly one JSON value surrounded by white space. Nesting deeper than kMaxNesting and numbers
// beyond a double are refused. Bytes that are not UTF-8 and escapes of unpaired surrogates read
// as U+FFFD, so every text read is valid UTF-8.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr);

// Writes compact JSON, or indented with two spaces per level when `pretty` is set. The output is
// valid UTF-8: a text holding bytes that are not UTF-8 has them written as U+FFFD.
std::string serialize(const Value& value, bool pretty = false);

}  // namespace quorrel::json
