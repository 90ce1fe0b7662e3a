// Feeds arbitrary landing pages to the marker reader and the rules applied to its fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/download_address.h"
#include "update/text_rules.h"
#include "update/update_marker.h"
#include "update/version_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  quorrel::update::isValidUTF8(page);
  const auto marker = quorrel::update::readUpdateMarker(page);
  if (marker.status != quorrel::update::UpdateMarker::Status::usable) return 0;
  const auto version = quorrel::update::trimWhitespace(marker.fields[0]);
  quorrel::update::isNewerVersion(version, "1.0.0");
  quorrel::update::isNewerVersion("1.0.0", version);
  quorrel::update::parseDownloadAddress(quorrel::update::trimWhitespace(marker.fields[1]));
  quorrel::update::releaseNotesFor(marker, true);
  quorrel::update::releaseNotesFor(marker, false);
  return 0;
}
