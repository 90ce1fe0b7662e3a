#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::update {

// Where the landing page's update marker stands and what it says.
struct UpdateMarker {
  enum class Status {
    missing,        // the id, the ">" after it or the "</div>" after that is absent
    tooFewFields,   // fewer than two fields
    usable,
  };
  Status status = Status::missing;
  // The content split at "|", untrimmed; empty unless usable.
  std::vector<std::string> fields;
};

inline constexpr std::string_view kMarkerAttribute = R"(id="quorrel-update")";

// Finds the marker in the page source and splits its trimmed content into fields.
UpdateMarker readUpdateMarker(std::string_view page);

// The release notes of a usable marker for the interface language: the English field when
// there are four or more and the interface is English, none with exactly two fields, else the
// German field. Cleaned (see cleanReleaseNotes) and capped (see capReleaseNotes).
std::string releaseNotesFor(const UpdateMarker& marker, bool isEnglish);

// The most of the release notes the confirmation shows: a page may carry any amount, and all of
// it would freeze the alert's layout and push its buttons off the screen.
inline constexpr std::size_t kMaxReleaseNoteLines = 30;
inline constexpr std::size_t kMaxReleaseNoteBytes = 3000;

// The notes cut to at most kMaxReleaseNoteLines lines and kMaxReleaseNoteBytes bytes (never inside
// a UTF-8 sequence), with "…" where something was cut; notes within both are returned as they are.
std::string capReleaseNotes(std::string_view notes);

// Decodes "&bull;" then "&amp;", starts a line before every bullet and trims both ends.
std::string cleanReleaseNotes(std::string notes);

}  // namespace quorrel::update
