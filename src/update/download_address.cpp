#include "update/download_address.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"

namespace quorrel::update {
namespace {

constexpr std::string_view kSecureScheme = "https://";
// Plain http only reaches this machine's own servers, for tests: anyone on the path could
// change an archive fetched in the clear.
constexpr std::string_view kLoopbackOnlyScheme = "http://";
constexpr std::array<std::string_view, 2> kAllowedSchemes = {kSecureScheme, kLoopbackOnlyScheme};
constexpr std::string_view kLocalHostName = "localhost";
constexpr std::string_view kIPv6Loopback = "[::1]";
constexpr std::string_view kIPv4LoopbackNetwork = "127";
constexpr int kIPv4Parts = 4;
constexpr int kLargestIPv4Part = 255;
constexpr std::string_view kAddressPunctuation = "-._~:/?#[]@!$&'()*+,;=%";
// Printable characters that an address may not hold as they are but a lenient parser encodes.
constexpr std::string_view kEncodedPunctuation = " \"<>\\^`{|}";

bool isAddressCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) || kAddressPunctuation.find(c) != std::string_view::npos);
}

bool isEncodable(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || kEncodedPunctuation.find(c) != std::string_view::npos;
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

// The text with every encodable character as a percent escape of its bytes.
std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (!isEncodable(c)) {
      out.push_back(c);
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 0xF]);
  }
  return out;
}

// True for a dotted IPv4 address of four decimal parts, each at most 255, the first `first`.
bool isIPv4Address(std::string_view host, std::string_view first) {
  if (!host.starts_with(first) || host.substr(first.size(), 1) != ".") return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const auto end = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) {
          return c >= '0' && c <= '9';
        })) {
      return false;
    }
    if (std::stoi(std::string(part)) > kLargestIPv4Part || ++parts > kIPv4Parts) return false;
    start = end + 1;
  }
  return parts == kIPv4Parts;
}

// True when the authority (user information and port allowed) names this machine.
bool isLoopbackAuthority(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with("[")) {
    host = host.substr(0, std::min(host.find(']'), host.size() - 1) + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  const std::string lower = asciiLowercased(host);
  return lower == kLocalHostName || lower == kIPv6Loopback || isIPv4Address(lower, kIPv4LoopbackNetwork);
}

}  // namespace

std::optional<std::string> parseDownloadAddress(std::string_view text) {
  const std::string lower = asciiLowercased(text);
  for (auto scheme : kAllowedSchemes) {
    if (!lower.starts_with(scheme)) continue;
    const std::string_view rest = text.substr(scheme.size());
    const auto hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view host = rest.substr(0, hostEnd);
    // The host is taken as it is; a host that needs encoding (an international name) gives none.
    if (host.empty() || !std::all_of(host.begin(), host.end(), isAddressCharacter)) return std::nullopt;
    if (scheme == kLoopbackOnlyScheme && !isLoopbackAuthority(host)) return std::nullopt;
    const std::string address = std::string(text.substr(0, scheme.size())) + std::string(host) +
                                percentEncoded(rest.substr(hostEnd));
    if (!std::all_of(address.begin(), address.end(), isAddressCharacter) || !hasValidPercentEscapes(address)) {
      return std::nullopt;
    }
    return address;
  }
  return std::nullopt;
}

}  // namespace quorrel::update
