#pragma once
// The host root: every absolute path of the host that the library, the tool or
// the device tests open, list, resolve, load or execute goes through HostPath().
// QV_HOST_ROOT names the directory that stands for the host's "/" ("/" when unset
// or empty), so the same code runs on a real host, in a container against a
// mounted host root, and in tests against a fake or simulated host.
//
// This header has no dependency on the rest of the library, so the tool and the
// device tests may use it as well.

#include <string>
#include <string_view>

namespace qvsml {

// The directory that stands for "/", without a trailing slash ("" for the real root).
std::string HostRootPrefix();

// A host path (absolute, with its real value such as "/sys/class/drm") as the
// path to use on this machine. Relative paths are returned unchanged.
std::string HostPath(std::string_view path);
// HostPath(dir + name), built in one piece (a directory and a file in it).
std::string HostPath(std::string_view dir, std::string_view name);
// The same into path, whose storage is kept: for a caller that builds many.
void AssignHostPath(std::string& path, std::string_view dir, std::string_view name);

// A path that the system returned (realpath, an absolute readlink target, a
// scandir of a HostPath) turned back into a host path, so that code which
// counts components or compares with a constant path works under a prefix.
// Paths outside the root are returned unchanged.
std::string FromHostPath(std::string_view path);

}  // namespace qvsml
