#include "update/update_marker.h"

#include "update/text_rules.h"

namespace quorrel::update {
namespace {
constexpr std::string_view kTagEnd = ">";
constexpr std::string_view kContentEnd = "</div>";
constexpr char kFieldSeparator = '|';
constexpr std::size_t kRequiredFields = 2;
constexpr std::size_t kGermanNotesField = 2;
constexpr std::size_t kEnglishNotesField = 3;
}  // namespace

UpdateMarker readUpdateMarker(std::string_view page) {
  const auto attribute = page.find(kMarkerAttribute);
  if (attribute == std::string_view::npos) return {};
  const auto tagEnd = page.find(kTagEnd, attribute + kMarkerAttribute.size());
  if (tagEnd == std::string_view::npos) return {};
  const auto contentStart = tagEnd + kTagEnd.size();
  const auto contentEnd = page.find(kContentEnd, contentStart);
  if (contentEnd == std::string_view::npos) return {};

  const std::string_view content = trimWhitespace(page.substr(contentStart, contentEnd - contentStart));
  UpdateMarker marker;
  std::size_t start = 0;
  while (true) {
    const auto bar = content.find(kFieldSeparator, start);
    marker.fields.emplace_back(content.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (marker.fields.size() < kRequiredFields) return {UpdateMarker::Status::tooFewFields, {}};
  marker.status = UpdateMarker::Status::usable;
  return marker;
}

std::string releaseNotesFor(const UpdateMarker& marker, bool isEnglish) {
  const auto& fields = marker.fields;
  if (fields.size() > kEnglishNotesField && isEnglish) {
    return capReleaseNotes(cleanReleaseNotes(fields[kEnglishNotesField]));
  }
  if (fields.size() <= kGermanNotesField) return {};
  return capReleaseNotes(cleanReleaseNotes(fields[kGermanNotesField]));
}

std::string capReleaseNotes(std::string_view notes) {
  constexpr std::string_view kEllipsis = "…";
  // The line break that ends the last line kept, if there is one after it.
  std::size_t lineBreak = notes.find('\n');
  for (std::size_t lines = 1; lineBreak != std::string_view::npos && lines < kMaxReleaseNoteLines; ++lines) {
    lineBreak = notes.find('\n', lineBreak + 1);
  }
  const bool cutLines = lineBreak != std::string_view::npos;
  std::size_t end = cutLines ? lineBreak : notes.size();
  bool cutBytes = false;
  if (end > kMaxReleaseNoteBytes) {
    end = kMaxReleaseNoteBytes;
    // Back to the start of the UTF-8 sequence the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(notes[end]) & 0xC0) == 0x80) --end;
    cutBytes = true;
  }
  if (!cutLines && !cutBytes) return std::string(notes);
  std::string capped(trimWhitespace(notes.substr(0, end)));
  // A cut inside a line ends that line; cut lines get one of their own.
  if (!cutBytes) capped += '\n';
  capped.append(kEllipsis);
  return capped;
}

std::string cleanReleaseNotes(std::string notes) {
  notes = replaceAll(std::move(notes), "&bull;", "•");
  notes = replaceAll(std::move(notes), "&amp;", "&");
  notes = replaceAll(std::move(notes), "•", "\n•");
  return std::string(trimWhitespace(notes));
}

}  // namespace quorrel::update
