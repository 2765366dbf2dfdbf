#pragma once
// Writes the static part of a plan under a root directory: directories, files
// with their text and permission bits, relative symbolic links (as sysfs has
// them), and the initial text of the dynamic files.

#include <string>

#include "sim/host/host_plan.h"

namespace qvsim {

// Name of the marker file that tells a directory was laid out by qv-simhost
// and may be emptied by the next `up`.
inline constexpr const char* c_simMarker = ".qv-simhost";

// Lays the plan out under `root` (created when missing). A root that is not
// empty must carry the marker of an earlier layout; its content is replaced.
// Returns false with a message on failure.
bool QvSimLayOut(const QvSimPlan& plan, const std::string& root, std::string* error);

// Removes a laid-out tree (only when it carries the marker).
bool QvSimRemoveTree(const std::string& root, std::string* error);

}  // namespace qvsim
