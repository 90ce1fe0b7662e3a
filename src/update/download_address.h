#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorrel::update {

// Parses the marker's archive address. Only an absolute https address is accepted, or an http
// address of this machine (a loopback address or "localhost", for tests): the address is later
// fetched and, as a fallback, handed to the browser, so a page must not be able to name a file or
// another scheme handler, nor an archive that anyone on the path could swap. After the host, blanks, characters beyond ASCII and
// the other printable characters a lenient parser encodes are percent-encoded; a control
// character, a broken percent escape or a host beyond plain ASCII gives no address.
std::optional<std::string> parseDownloadAddress(std::string_view text);

}  // namespace quorrel::update
