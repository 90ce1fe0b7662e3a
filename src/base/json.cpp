#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorrel::json {

namespace {

constexpr int kMaxDepth = 200;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Value> document(std::string* error) {
    auto value = parseValue(0);
    skipSpace();
    if (value && pos_ != text_.size()) {
      fail("trailing characters");
      value.reset();
    }
    if (!value && error) *error = error_ + " at offset " + std::to_string(pos_);
    return value;
  }

 private:
  void fail(const char* why) {
    if (error_.empty()) error_ = why;
  }

  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<Value> parseValue(int depth) {
    if (depth > kMaxDepth) {
      fail("nesting too deep");
      return std::nullopt;
    }
    skipSpace();
    if (pos_ >= text_.size()) {
      fail("unexpected end");
      return std::nullopt;
    }
    const char c = text_[pos_];
    if (c == '{') return parseObject(depth);
    if (c == '[') return parseArray(depth);
    if (c == '"') {
      auto s = parseString();
      if (!s) return std::nullopt;
      return Value(std::move(*s));
    }
    if (consume("true")) return Value(true);
    if (consume("false")) return Value(false);
    if (consume("null")) return Value(nullptr);
    return parseNumber();
  }

  std::optional<Value> parseNumber() {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    const std::size_t intStart = pos_;
    if (digits() == 0 || (text_[intStart] == '0' && pos_ - intStart > 1)) {
      fail("bad number");
      return std::nullopt;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) {
        fail("bad number");
        return std::nullopt;
      }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) {
        fail("bad number");
        return std::nullopt;
      }
    }
    double value = 0;
    const auto result = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (result.ec != std::errc() || !std::isfinite(value)) {
      fail("bad number");
      return std::nullopt;
    }
    return Value(value);
  }

  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> parseString() {
    ++pos_;  // Opening quote.
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) break;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto cp = hex4();
          if (!cp) {
            fail("bad escape");
            return std::nullopt;
          }
          if (*cp >= 0xD800 && *cp < 0xDC00 && consume("\\u")) {
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) {
              fail("bad surrogate");
              return std::nullopt;
            }
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          appendUtf8(out, *cp);
          break;
        }
        default:
          fail("bad escape");
          return std::nullopt;
      }
    }
    fail("unterminated string");
    return std::nullopt;
  }

  std::optional<Value> parseArray(int depth) {
    ++pos_;
    Array items;
    skipSpace();
    if (consume("]")) return std::optional<Value>(std::in_place, std::move(items));
    while (true) {
      auto item = parseValue(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skipSpace();
      if (consume("]")) return std::optional<Value>(std::in_place, std::move(items));
      if (!consume(",")) {
        fail("expected , or ]");
        return std::nullopt;
      }
    }
  }

  std::optional<Value> parseObject(int depth) {
    ++pos_;
    Object members;
    skipSpace();
    if (consume("}")) return std::optional<Value>(std::in_place, std::move(members));
    while (true) {
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        fail("expected key");
        return std::nullopt;
      }
      auto key = parseString();
      if (!key) return std::nullopt;
      skipSpace();
      if (!consume(":")) {
        fail("expected :");
        return std::nullopt;
      }
      auto value = parseValue(depth + 1);
      if (!value) return std::nullopt;
      members[std::move(*key)] = std::move(*value);
      skipSpace();
      if (consume("}")) return std::optional<Value>(std::in_place, std::move(members));
      if (!consume(",")) {
        fail("expected , or }");
        return std::nullopt;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

void writeString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void writeNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.append(buffer, result.ptr);
}

void write(std::string& out, const Value& value, bool pretty, int indent) {
  const auto newline = [&](int level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (value.as<std::nullptr_t>()) {
    out += "null";
  } else if (const bool* b = value.as<bool>()) {
    out += *b ? "true" : "false";
  } else if (const double* d = value.as<double>()) {
    writeNumber(out, *d);
  } else if (const std::string* s = value.as<std::string>()) {
    writeString(out, *s);
  } else if (const Array* a = value.as<Array>()) {
    out.push_back('[');
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out.push_back(',');
      newline(indent + 1);
      write(out, (*a)[i], pretty, indent + 1);
    }
    if (!a->empty()) newline(indent);
    out.push_back(']');
  } else if (const Object* o = value.as<Object>()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : *o) {
      if (!first) out.push_back(',');
      first = false;
      newline(indent + 1);
      writeString(out, key);
      out += pretty ? ": " : ":";
      write(out, member, pretty, indent + 1);
    }
    if (!o->empty()) newline(indent);
    out.push_back('}');
  }
}

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error) {
  return Parser(text).document(error);
}

std::string serialize(const Value& value, bool pretty) {
  std::string out;
  write(out, value, pretty, 0);
  return out;
}

}  // namespace quorrel::json
