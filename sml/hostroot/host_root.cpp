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

// The root without its trailing slashes, viewed in the environment: no copy,
// as every reading builds a path with it.
std::string_view RootView() {
    // Read on every call: tests point it at a new tree per test.
    const char* root = std::getenv("QV_HOST_ROOT");
    std::string_view view = root ? std::string_view(root) : std::string_view();
    while (!view.empty() && view.back() == '/') view.remove_suffix(1);
    return view;
}

}  // namespace

std::string HostRootPrefix() { return std::string(RootView()); }

std::string HostPath(std::string_view path) { return HostPath(path, {}); }

std::string HostPath(std::string_view dir, std::string_view name) {
    std::string path;
    AssignHostPath(path, dir, name);
    return path;
}

void AssignHostPath(std::string& path, std::string_view dir, std::string_view name) {
    const char first = !dir.empty() ? dir.front() : !name.empty() ? name.front() : '\0';
    const std::string_view prefix = first == '/' ? RootView() : std::string_view();
    path.clear();
    path.reserve(prefix.size() + dir.size() + name.size());
    path.append(prefix).append(dir).append(name);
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
