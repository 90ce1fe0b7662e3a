#include "update/download_address.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorrel::update {
namespace {

constexpr std::array<std::string_view, 2> kAllowedSchemes = {"https://", "http://"};
constexpr std::string_view kAddressPunctuation = "-._~:/?#[]@!$&'()*+,;=%";

bool isAddressCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) || kAddressPunctuation.find(c) != std::string_view::npos);
}

bool hasValidPercentEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> parseDownloadAddress(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), isAddressCharacter) || !hasValidPercentEscapes(text)) {
    return std::nullopt;
  }
  const std::string lower = lowercased(text);
  for (auto scheme : kAllowedSchemes) {
    if (!lower.starts_with(scheme)) continue;
    const std::string_view rest = text.substr(scheme.size());
    const auto hostEnd = rest.find_first_of("/?#");
    if (rest.substr(0, hostEnd).empty()) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace quorrel::update
