#include "qvsml/host_root.h"

#include <climits>
#include <cstdlib>

namespace qvsml {
namespace {

std::string StripTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// True when `path` is `prefix` itself or lies below it.
bool Below(std::string_view path, std::string_view prefix) {
    return path.size() >= prefix.size() && path.substr(0, prefix.size()) == prefix &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

std::string_view Rest(std::string_view path, std::size_t prefixLength) {
    std::string_view rest = path.substr(prefixLength);
    return rest.empty() ? std::string_view("/") : rest;
}

}  // namespace

std::string HostRootPrefix() {
    // Read on every call: tests point it at a new tree per test.
    const char* root = std::getenv("QV_HOST_ROOT");
    if (!root || !*root) return {};
    return StripTrailingSlashes(root);
}

std::string HostPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    std::string prefix = HostRootPrefix();
    if (prefix.empty()) return std::string(path);
    return prefix + std::string(path);
}

std::string FromHostPath(std::string_view path) {
    std::string prefix = HostRootPrefix();
    if (prefix.empty()) return std::string(path);
    if (Below(path, prefix)) return std::string(Rest(path, prefix.size()));
    // realpath() resolves links inside the prefix too (e.g. /tmp -> /private/tmp).
    char resolved[PATH_MAX];
    if (realpath(prefix.c_str(), resolved)) {
        std::string real = StripTrailingSlashes(resolved);
        if (!real.empty() && Below(path, real)) return std::string(Rest(path, real.size()));
    }
    return std::string(path);
}

}  // namespace qvsml
