#pragma once
// Files of a description: a text, a list of lines, a number, null (no such
// file), or an object with a content and a behaviour (moving values,
// request-then-answer, a register window, a fault). `${name}` placeholders in
// texts are replaced from the variables of the device, bridge or NIC.

#include <map>
#include <string>

#include "sim/host/host_plan.h"
#include "sim/host/json_access.h"

namespace qvsim::desc {

using Vars = std::map<std::string, std::string>;

// Replaces the `${name}` placeholders that `vars` knows; others stay as written.
std::string Expand(const std::string& text, const Vars& vars);

// Puts the files of an object from name to file (`files`, `smi`, ...) into the
// plan below `base` ("" for host paths); a null file removes a generated one.
void ApplyFiles(QvSimPlan& plan, const JsonValue* files, const std::string& base, const Vars& vars,
                const std::string& where);

}  // namespace qvsim::desc
