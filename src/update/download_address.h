#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorrel::update {

// Parses the marker's archive address. Only an absolute http or https address made of the
// characters an address may hold is accepted: the address is later fetched and, as a fallback,
// handed to the browser, so a page must not be able to name a file or another scheme handler.
std::optional<std::string> parseDownloadAddress(std::string_view text);

}  // namespace quorrel::update
