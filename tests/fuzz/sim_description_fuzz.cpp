// The simulated host's description reader over any text: a description is
// built into a plan or refused with a QvSimDescriptionError naming the key;
// any other exception, a crash or a hang is a fault. Every path of an accepted
// plan is an absolute host path without empty, "." or ".." components, so nothing can
// be laid out outside the tree.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/host/host_plan.h"

namespace {

// Written apart from the plan's own check, as the oracle: absolute, and every
// component a name (not empty, "." or "..").
bool PlainHostPath(std::string_view path) {
    if (path.size() < 2 || path[0] != '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const qvsim::QvSimPlan plan = qvsim::QvSimBuildPlan(text);
        for (const auto& [path, entry] : plan.entries) {
            if (PlainHostPath(path)) continue;
            std::fprintf(stderr, "plan path not a plain host path: %s\n", path.c_str());
            std::abort();
        }
    } catch (const qvsim::QvSimDescriptionError&) {
        // Refused, with the key named.
    }
    return 0;
}
