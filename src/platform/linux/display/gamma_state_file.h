#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/gamma_state_reader.h"

namespace quorrel::linux_backend {

// What must outlive the program for the outputs it dims: per output (by connector name) the
// ramp it showed before the program's first write, and digests of the last two ramps the
// program wrote. Kept in one small JSON file per X display, so that a program that was killed
// (or a machine that lost power) leaves enough behind for the next start to tell its own dimmed
// ramp from one another program set, and to put the real original back.
//
// A new output's original reaches the disk (written in full, synced, renamed) before the ramp
// that dims it is written; each later write only updates the output's digests in place, in a
// shared mapping of the file: plain stores into the page cache, which a kill of the program
// cannot undo (a power loss resets the server's ramps anyway). The ramp written before the last
// one counts as the program's too, since a kill between recording a ramp and writing it leaves
// that one on screen. Not thread-safe: the caller serialises.
class GammaStateFile {
 public:
  // Reads the file at `path`; a file that is missing starts an empty record, one that does not
  // parse is moved aside (".bad") and the record starts empty.
  explicit GammaStateFile(std::string path);
  ~GammaStateFile();
  GammaStateFile(const GammaStateFile&) = delete;
  GammaStateFile& operator=(const GammaStateFile&) = delete;

  // The ramp that counts as the output's original, given the ramp it `shown` at start: the
  // stored original when the shown ramp is one of the last two the program wrote (a run that
  // ended without restoring it), else the shown ramp itself, and the stale record is dropped.
  // A stored original that is no plausible ramp of the shown ramp's size (see plausible_ramp.h)
  // sets the file aside (".bad"); the program's own ramp on screen then counts as dimming the
  // identity ramp, which becomes the recorded original.
  GammaRamp originalAtStart(const std::string& output, const GammaRamp& shown);

  // Call before writing `ramp` to the output: records the original (durably, the first time)
  // and the digest of `ramp`, keeping the digest it replaces as the one before. 0 on success, else the errno of the failing step; after a failed
  // write of the file the record is not tried again in this run, so that a folder that cannot
  // be written does not cost every slider step a synced write.
  int recordWrite(const std::string& output, const GammaRamp& original, const GammaRamp& ramp);

  // The output shows its original again: the program no longer owns its ramp.
  int forget(const std::string& output);

  bool holds(const std::string& output) const { return entries_.count(output) != 0; }

  // A digest of every entry of the three channels and of their lengths (XXH3, 64 bits).
  static std::uint64_t digest(const GammaRamp& ramp);

 private:
  using Entry = GammaStateEntry;

  void load();
  // Moves the file aside (".bad") for a look; the next rewrite writes a new one.
  void setAside();
  // Writes the whole record atomically and maps it for the in-place digest updates.
  int rewrite();
  void unmap();
  void writeDigestsInPlace(const std::string& output);

  std::string path_;
  std::map<std::string, Entry> entries_;
  // Where each output's digests stand in the file, for the in-place updates.
  struct DigestOffsets {
    std::size_t written = 0;
    std::size_t before = 0;
  };
  std::map<std::string, DigestOffsets> digestOffsets_;
  // The file, mapped shared and writable; null while none is mapped.
  char* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  int failure_ = 0;
};

// "gamma-<display>.json" under the state folder, the display name reduced to letters, digits,
// '.', '-' and '_' (":0" -> "gamma-0.json"); one name per X screen (":1.0" is ":1", ":1.1" has a
// name of its own), as each screen has outputs of its own, which may bear the same names.
std::string gammaStateFileName(const std::string& displayName);

}  // namespace quorrel::linux_backend
