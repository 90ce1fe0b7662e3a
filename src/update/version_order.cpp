#include "update/version_order.h"

namespace quorrel::update {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the digit run at the front of `text`, without its leading zeros.
std::string_view takeNumber(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && isDigit(text[end])) ++end;
  std::string_view number = text.substr(0, end);
  text.remove_prefix(end);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  return number;
}

}  // namespace

bool isWellFormedVersion(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionLength) return false;
  bool afterDigit = false;
  for (const char c : text) {
    if (c == '.' && afterDigit) {
      afterDigit = false;
    } else if (isDigit(c)) {
      afterDigit = true;
    } else {
      return false;
    }
  }
  return afterDigit;
}

std::strong_ordering compareNumerically(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (isDigit(a.front()) && isDigit(b.front())) {
      const auto left = takeNumber(a);
      const auto right = takeNumber(b);
      // Without leading zeros the longer number is the larger; equal lengths compare digit-wise.
      if (auto order = left.size() <=> right.size(); order != 0) return order;
      if (auto order = left.compare(right) <=> 0; order != 0) return order;
      continue;
    }
    const auto left = static_cast<unsigned char>(a.front());
    const auto right = static_cast<unsigned char>(b.front());
    if (auto order = left <=> right; order != 0) return order;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.size() <=> b.size();
}

}  // namespace quorrel::update
