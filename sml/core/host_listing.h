#pragma once
// Tests, first lines and listings of host files and directories, and the
// environment's say on where files live. None of these throws.
//
// Every path given to these helpers is a host path ("/sys/bus/pci/devices/...");
// they pass it through HostPath() themselves, so callers must not.

#include <dirent.h>

#include <string>
#include <vector>

namespace qvsml {

// ---- File and name tests (never fail) ---------------------------------------

bool CheckIfFileExist(const std::string& path);
bool CheckIfFileReadable(const std::string& path);
bool CheckIfFileWritable(const std::string& path);
// A directory-entry name that is "." or "..".
bool IsParentOrOwnDir(const std::string& name);

// The first line of a file, without its newline; false when the file does not
// open, a read of it fails, or it holds no line at all.
bool ReadFirstLine(const std::string& path, std::string& line);

// ---- Directories and links ----------------------------------------------------

// Entry names of a directory other than "." and "..", in the order compare
// gives (alphasort, versionsort; listing order when null); false when it
// cannot be listed.
bool ListDirEntries(const std::string& path, std::vector<std::string>& names,
                    int (*compare)(const dirent**, const dirent**) = nullptr);
// The path opens as a directory.
bool OpensAsDirectory(const std::string& path);
// realpath() of a path, as a host path; "" when it does not resolve.
std::string RealHostPath(const std::string& path);

// ---- Environment, NUMA node ---------------------------------------------------

// The value of the environment variable, or defaultRoot when it is unset or
// empty, followed directly by suffix. An empty value counts as unset: it would
// otherwise put e.g. the register file at the filesystem root.
std::string GetEnv(const std::string& name, const std::string& suffix, const std::string& defaultRoot);

// The device's NUMA node from deviceDir + "/numa_node"; 0 when the file cannot
// be read, does not convert, or holds a negative value (-1: no NUMA node).
int GetNumaNodeId(const std::string& deviceDir);

}  // namespace qvsml
