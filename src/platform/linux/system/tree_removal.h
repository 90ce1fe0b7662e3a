#pragma once

#include <string>

namespace quorrel::linux_backend {

// Removes the file, link or folder at `path` with everything below it, never following a link.
// The walk holds at most three descriptors open however deep the tree, and climbs back through
// "..", checked against the folder it came from: a folder moved away meanwhile stops the walk
// (ESTALE) rather than leading it elsewhere. 0 when nothing is left (a missing item included),
// else the errno of the step that failed.
int removeTree(const std::string& path);

}  // namespace quorrel::linux_backend
