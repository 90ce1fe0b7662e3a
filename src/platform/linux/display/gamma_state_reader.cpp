#include "platform/linux/display/gamma_state_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_text.h"

namespace quorrel::linux_backend {

namespace {

constexpr std::size_t kEntryDigits = 4;
constexpr std::size_t kDigestDigits = 16;
// The longest member name the record gives a meaning to ("original").
constexpr std::size_t kLongestFieldName = 8;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The digits the record is written with.
int lowercaseHexValue(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
using json::isHighSurrogate;
using json::isLowSurrogate;
using json::kReplacementCharacter;

// Where the bytes of a string go once its escapes are decoded.
struct Discarded {
  void put(char) {}
};

// A member name, compared with the few the record knows.
struct FieldName {
  char text[kLongestFieldName] = {};
  std::size_t size = 0;
  bool tooLong = false;
  void put(char c) {
    if (size == kLongestFieldName) {
      tooLong = true;
    } else {
      text[size++] = c;
    }
  }
  bool is(std::string_view name) const { return !tooLong && std::string_view(text, size) == name; }
};

struct OutputName {
  std::string text;
  void put(char c) { text += c; }
};

// A channel: four hex digits per entry, at least one entry.
struct ChannelDigits {
  std::vector<std::uint16_t> entries;
  std::uint32_t pending = 0;
  std::size_t digits = 0;
  bool bad = false;
  void put(char c) {
    const int nibble = lowercaseHexValue(c);
    if (nibble < 0) bad = true;
    if (bad) return;
    pending = pending << 4 | std::uint32_t(nibble);
    if (++digits % kEntryDigits == 0) {
      entries.push_back(std::uint16_t(pending));
      pending = 0;
    }
  }
  std::optional<std::vector<std::uint16_t>> take() {
    if (bad || digits == 0 || digits % kEntryDigits != 0) return std::nullopt;
    return std::move(entries);
  }
};

// A digest: exactly sixteen hex digits.
struct DigestDigits {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  bool bad = false;
  void put(char c) {
    const int nibble = lowercaseHexValue(c);
    if (nibble < 0 || digits == kDigestDigits) bad = true;
    if (bad) return;
    value = value << 4 | std::uint64_t(nibble);
    ++digits;
  }
  std::optional<std::uint64_t> take() const {
    if (bad || digits != kDigestDigits) return std::nullopt;
    return value;
  }
};

// What one output's member holds so far; of a field given twice the last counts.
struct EntryFields {
  bool originalIsObject = false;
  std::optional<std::vector<std::uint16_t>> red;
  std::optional<std::vector<std::uint16_t>> green;
  std::optional<std::vector<std::uint16_t>> blue;
  std::optional<std::uint64_t> written;
  bool hasBefore = false;
  std::optional<std::uint64_t> before;

  std::optional<GammaStateEntry> entry() {
    if (!originalIsObject || !red || !green || !blue || red->size() != green->size() ||
        red->size() != blue->size() || !written || (hasBefore && !before)) {
      return std::nullopt;
    }
    return GammaStateEntry{GammaRamp{std::move(*red), std::move(*green), std::move(*blue)}, *written,
                           hasBefore ? *before : *written};
  }
};

// A reader of one record in one pass: it checks the whole text's JSON grammar as the general
// reader does and keeps only the record's fields, so that nothing but the result (and the names
// of refused outputs) is allocated.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<std::map<std::string, GammaStateEntry>> read() {
    if (std::string_view(at_, std::size_t(end_ - at_)).starts_with(kByteOrderMark)) at_ += kByteOrderMark.size();
    skipSpace();
    if (!peek('{') || !record()) return std::nullopt;
    skipSpace();
    // A NUL ends the text, as it does for the general reader: a tail of zeros after the
    // document (or anything after a NUL) is not read.
    if ((at_ != end_ && *at_ != '\0') || outputs_ != Outputs::object || !broken_.empty()) return std::nullopt;
    return std::move(entries_);
  }

 private:
  enum class Outputs { absent, notObject, object };

  bool peek(char c) const { return at_ != end_ && *at_ == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }
  void skipDigits() {
    while (at_ != end_ && isDigit(*at_)) ++at_;
  }

  // The object at `at_`: each member's name is read into a fresh `Name`, then `member(name)`
  // reads its value.
  template <class Name, class Member>
  bool object(Member&& member) {
    if (!take('{') || depth_ >= json::kMaxNesting) return false;
    ++depth_;
    skipSpace();
    if (!take('}')) {
      do {
        skipSpace();
        Name name;
        if (!string(name)) return false;
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
        if (!member(name)) return false;
        skipSpace();
      } while (take(','));
      if (!take('}')) return false;
    }
    --depth_;
    return true;
  }

  bool array() {
    if (!take('[') || depth_ >= json::kMaxNesting) return false;
    ++depth_;
    skipSpace();
    if (!take(']')) {
      do {
        skipSpace();
        if (!skipValue()) return false;
        skipSpace();
      } while (take(','));
      if (!take(']')) return false;
    }
    --depth_;
    return true;
  }

  // A value the record gives no meaning to: checked, not kept.
  bool skipValue() {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return object<Discarded>([this](Discarded&) { return skipValue(); });
      case '[': return array();
      case '"': {
        Discarded discarded;
        return string(discarded);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (!std::string_view(at_, std::size_t(end_ - at_)).starts_with(word)) return false;
    at_ += word.size();
    return true;
  }

  bool number() {
    const char* start = at_;
    take('-');
    if (!take('0')) {
      if (at_ == end_ || *at_ < '1' || *at_ > '9') return false;
      skipDigits();
    }
    if (take('.')) {
      if (at_ == end_ || !isDigit(*at_)) return false;
      skipDigits();
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (!take('+')) take('-');
      if (at_ == end_ || !isDigit(*at_)) return false;
      skipDigits();
    }
    return fitsADouble(start, at_);
  }

  // Whether the number's text, rounded to the nearest double, is finite. One too small for a
  // double reads as zero or a subnormal, as it does for the general reader.
  static bool fitsADouble(const char* start, const char* end) {
    double value = 0;
    if (std::from_chars(start, end, value).ec != std::errc::result_out_of_range) return true;
    return decimalMagnitude(start, end) <= 0;
  }

  // For a grammatical number that is not zero, m with |value| in [10^(m-1), 10^m), from its
  // digits and exponent; only its sign is used, far from where the rounding of the last digit
  // could matter. Exponents are saturated.
  static long decimalMagnitude(const char* at, const char* end) {
    constexpr long kSaturated = 1'000'000'000;
    if (*at == '-') ++at;
    long magnitude = 0;
    bool significant = false;
    for (; at != end && isDigit(*at); ++at) {
      significant = significant || *at != '0';
      if (significant) ++magnitude;
    }
    if (at != end && *at == '.') {
      for (++at; at != end && isDigit(*at); ++at) {
        if (significant) continue;
        if (*at == '0') {
          --magnitude;
        } else {
          significant = true;
        }
      }
    }
    long exponent = 0;
    if (at != end) {
      ++at;  // 'e' or 'E'
      const bool negative = *at == '-';
      if (*at == '-' || *at == '+') ++at;
      for (; at != end; ++at) exponent = std::min(kSaturated, exponent * 10 + (*at - '0'));
      if (negative) exponent = -exponent;
    }
    return magnitude + exponent;
  }

  template <class Sink>
  static void putCodePoint(Sink& sink, long point) {
    if (point < 0x80) {
      sink.put(char(point));
    } else if (point < 0x800) {
      sink.put(char(0xC0 | point >> 6));
      sink.put(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      sink.put(char(0xE0 | point >> 12));
      sink.put(char(0x80 | (point >> 6 & 0x3F)));
      sink.put(char(0x80 | (point & 0x3F)));
    } else {
      sink.put(char(0xF0 | point >> 18));
      sink.put(char(0x80 | (point >> 12 & 0x3F)));
      sink.put(char(0x80 | (point >> 6 & 0x3F)));
      sink.put(char(0x80 | (point & 0x3F)));
    }
  }

  template <class Sink>
  static void putBytes(Sink& sink, std::string_view bytes) {
    for (char c : bytes) sink.put(c);
  }

  // The value of the "\uXXXX" escape at `at`, or -1 when there is none.
  long unicodeEscape(const char* at) const {
    return json::unicodeEscape(std::string_view(at, std::size_t(end_ - at)));
  }

  // The escape at `at_`, decoded into `sink`.
  template <class Sink>
  bool escape(Sink& sink) {
    if (end_ - at_ < 2) return false;
    char plain = 0;
    switch (at_[1]) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        const long unit = unicodeEscape(at_);
        if (unit < 0) return false;
        if (isHighSurrogate(unit)) {
          const long low = unicodeEscape(at_ + 6);
          if (isLowSurrogate(low)) {
            putCodePoint(sink, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            at_ += 12;
            return true;
          }
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
          putBytes(sink, kReplacementCharacter);
        } else {
          putCodePoint(sink, unit);
        }
        at_ += 6;
        return true;
      }
      default: return false;
    }
    sink.put(plain);
    at_ += 2;
    return true;
  }

  // The string at `at_`, decoded into `sink`.
  template <class Sink>
  bool string(Sink& sink) {
    if (!take('"')) return false;
    while (at_ != end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!escape(sink)) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        sink.put(char(c));
        ++at_;
      } else if (const std::size_t length = json::utf8SequenceLength(std::string_view(at_, std::size_t(end_ - at_)));
                 length == 0) {
        putBytes(sink, kReplacementCharacter);
        ++at_;
      } else {
        putBytes(sink, std::string_view(at_, length));
        at_ += length;
      }
    }
    return false;
  }

  bool record() {
    return object<FieldName>([this](const FieldName& name) { return name.is("outputs") ? outputs() : skipValue(); });
  }

  bool outputs() {
    if (!peek('{')) {
      outputs_ = Outputs::notObject;
      return skipValue();
    }
    // Only the last "outputs" counts.
    outputs_ = Outputs::object;
    entries_.clear();
    broken_.clear();
    return object<OutputName>([this](OutputName& name) { return output(std::move(name.text)); });
  }

  bool output(std::string name) {
    std::optional<GammaStateEntry> entry;
    if (peek('{')) {
      EntryFields fields;
      if (!object<FieldName>([&](const FieldName& field) { return entryField(field, fields); })) return false;
      entry = fields.entry();
    } else if (!skipValue()) {
      return false;
    }
    if (entry) {
      broken_.erase(name);
      entries_.insert_or_assign(std::move(name), std::move(*entry));
    } else {
      entries_.erase(name);
      broken_.insert(std::move(name));
    }
    return true;
  }

  bool entryField(const FieldName& field, EntryFields& fields) {
    if (field.is("original")) {
      fields.originalIsObject = peek('{');
      fields.red = fields.green = fields.blue = std::nullopt;
      if (!fields.originalIsObject) return skipValue();
      return object<FieldName>([&](const FieldName& channel) {
        if (channel.is("red")) return readChannel(fields.red);
        if (channel.is("green")) return readChannel(fields.green);
        if (channel.is("blue")) return readChannel(fields.blue);
        return skipValue();
      });
    }
    if (field.is("written")) return readDigest(fields.written);
    if (field.is("before")) {
      fields.hasBefore = true;
      return readDigest(fields.before);
    }
    return skipValue();
  }

  bool readChannel(std::optional<std::vector<std::uint16_t>>& channel) {
    channel = std::nullopt;
    if (!peek('"')) return skipValue();
    ChannelDigits digits;
    // The next quote ends the string unless an escape comes first: room for the usual case.
    if (const void* quote = std::memchr(at_ + 1, '"', std::size_t(end_ - at_ - 1))) {
      digits.entries.reserve(std::size_t(static_cast<const char*>(quote) - at_ - 1) / kEntryDigits);
    }
    if (!string(digits)) return false;
    channel = digits.take();
    return true;
  }

  bool readDigest(std::optional<std::uint64_t>& digest) {
    digest = std::nullopt;
    if (!peek('"')) return skipValue();
    DigestDigits digits;
    if (!string(digits)) return false;
    digest = digits.take();
    return true;
  }

  const char* at_;
  const char* end_;
  int depth_ = 0;
  Outputs outputs_ = Outputs::absent;
  std::map<std::string, GammaStateEntry> entries_;
  // Outputs whose last member is no entry: the record is refused unless a later "outputs"
  // replaces them.
  std::set<std::string> broken_;
};

}  // namespace

std::optional<std::map<std::string, GammaStateEntry>> parseGammaStateRecord(std::string_view text) {
  return RecordReader(text).read();
}

}  // namespace quorrel::linux_backend
