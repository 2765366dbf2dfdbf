#include "sml/core/host_listing.h"

#include "qvsml/host_root.h"
#include "sml/core/host_file.h"
#include "sml/core/number_text.h"
#include "sml/core/text_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace qvsml {
namespace {

// Effective ids and capabilities, as open() would see them (plain access()
// checks the real ids and, for root, ignores dropped capabilities).
bool Accessible(const std::string& path, int mode) {
    return faccessat(AT_FDCWD, HostPath(path).c_str(), mode, AT_EACCESS) == 0;
}

}  // namespace

// ---- File and name tests ------------------------------------------------------

bool CheckIfFileExist(const std::string& path) { return Accessible(path, F_OK); }
bool CheckIfFileReadable(const std::string& path) { return Accessible(path, R_OK); }
bool CheckIfFileWritable(const std::string& path) { return Accessible(path, W_OK); }

bool IsParentOrOwnDir(const std::string& name) { return name == "." || name == ".."; }

bool ReadFirstLine(const std::string& path, std::string& line) {
    std::string text;
    if (ReadHostFile(path, text) != QV_SML_SUCCESS) return false;
    QvLines lines(text);
    const std::string_view* first = lines.Next();
    if (!first) return false;
    line.assign(*first);
    return true;
}

// ---- Directories and links ------------------------------------------------------

namespace {

// Frees what scandir hands out, each entry and then the array, also when a
// copy of a name throws on the way.
struct QvScandirFree {
    int count;
    void operator()(dirent** list) const {
        for (int i = 0; i < count; ++i) free(list[i]);
        free(list);
    }
};

}  // namespace

bool ListDirEntries(const std::string& path, std::vector<std::string>& names,
                    int (*compare)(const dirent**, const dirent**)) {
    dirent** list = nullptr;
    const int n = scandir(HostPath(path).c_str(), &list, nullptr, compare);
    if (n < 0) return false;
    const std::unique_ptr<dirent*, QvScandirFree> owned(list, QvScandirFree{n});
    for (int i = 0; i < n; ++i) {
        std::string name = list[i]->d_name;
        if (!IsParentOrOwnDir(name)) names.push_back(std::move(name));
    }
    return true;
}

bool OpensAsDirectory(const std::string& path) {
    DIR* dir = opendir(HostPath(path).c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

std::string RealHostPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(HostPath(path).c_str(), resolved)) return {};
    return FromHostPath(resolved);
}

// ---- Environment, NUMA node -----------------------------------------------------

std::string GetEnv(const std::string& name, const std::string& suffix, const std::string& defaultRoot) {
    const char* value = std::getenv(name.c_str());
    return ((value && *value) ? std::string(value) : defaultRoot) + suffix;
}

int GetNumaNodeId(const std::string& deviceDir) {
    std::string line;
    int node = 0;
    if (!ReadFirstLine(deviceDir + "/numa_node", line) || !stoi_nt(line, node, 0)) return 0;
    return node < 0 ? 0 : node;
}

}  // namespace qvsml
