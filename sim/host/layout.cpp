#include "sim/host/layout.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace qvsim {
namespace fs = std::filesystem;

namespace {

bool SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Number of components of a host path ("/sys/bus" has 2).
std::size_t Depth(const std::string& path) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] != '/') ++depth;
    }
    return depth;
}

// A link may only lead to a place inside the tree. An absolute target must
// itself stay inside; a relative one may climb ("../../devices/...") only at
// its start and no higher than the tree's root, since the link's own folder
// is a real folder of the tree.
bool LinkStaysInside(const std::string& linkPath, const std::string& target) {
    if (target.empty()) return false;
    if (target.front() == '/') return target == "/" || QvSimPlainHostPath(target);
    std::size_t climb = 0;
    bool named = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (named) return false;
            ++climb;
        } else if (!part.empty() && part != ".") {
            named = true;
        }
        start = end + 1;
    }
    return climb < Depth(linkPath);
}

// The first link of the plan that `path` lies below, or "".
std::string LinkAbove(const QvSimPlan& plan, const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        auto it = plan.entries.find(path.substr(0, at));
        if (it != plan.entries.end() && it->second.type == QvSimEntry::Type::Link) return it->first;
    }
    return {};
}

// Every path the plan writes, links or reads stays inside the tree: nothing
// is laid out through a link, and no link leads out. A plan built from a
// description has plain entry paths already; the layout checks them again
// because it is what writes to the disk.
bool CheckPlan(const QvSimPlan& plan, std::string* error) {
    for (const auto& [path, entry] : plan.entries) {
        if (!QvSimPlainHostPath(path)) return SetError(error, "the path '" + path + "' leaves the host tree");
        std::string link = LinkAbove(plan, path);
        if (!link.empty()) return SetError(error, "the path '" + path + "' lies below the link " + link);
        if (entry.type == QvSimEntry::Type::Link && !LinkStaysInside(path, entry.target)) {
            return SetError(error, "the link '" + path + "' -> '" + entry.target + "' leaves the host tree");
        }
        if (entry.dynamic && !entry.spec.selectedBy.empty() && !QvSimPlainHostPath(entry.spec.selectedBy)) {
            return SetError(error, "the selector '" + entry.spec.selectedBy + "' of " + path + " leaves the host tree");
        }
    }
    if (!plan.journal.empty()) {
        if (!QvSimPlainHostPath(plan.journal)) return SetError(error, "the journal '" + plan.journal + "' leaves the host tree");
        if (!LinkAbove(plan, plan.journal).empty() ||
            (plan.Has(plan.journal) && plan.entries.at(plan.journal).type == QvSimEntry::Type::Link)) {
            return SetError(error, "the journal '" + plan.journal + "' lies on a link");
        }
    }
    return true;
}

// The GPU burn opens the BLAS library where the compute platform installs
// it: a host whose description does not lay that place out itself gets the
// built stand-in there. The one link of the tree that leads out of it, made
// here and never from a description.
void ProvideBlas(const QvSimPlan& plan, const fs::path& base) {
#ifdef QV_ZELU_STANDIN_DIR
    for (const char* path : {"/opt", "/opt/zelu", "/opt/zelu/lib"})
        if (plan.Has(path) && plan.entries.at(path).type != QvSimEntry::Type::Dir) return;
    if (plan.Has("/opt/zelu/lib/libzrblas.so")) return;
    std::error_code ec;
    fs::create_directories(base / "opt/zelu/lib", ec);
    if (!ec) ::symlink(QV_ZELU_STANDIN_DIR "/lib/libzrblas.so", (base / "opt/zelu/lib/libzrblas.so").c_str());
#else
    (void)plan, (void)base;
#endif
}

}  // namespace

bool QvSimRemoveTree(const std::string& root, std::string* error) {
    std::error_code ec;
    if (!fs::exists(root, ec)) return true;
    if (!fs::exists(fs::path(root) / c_simMarker, ec)) {
        return SetError(error, root + " was not laid out by qv-simhost; left alone");
    }
    fs::remove_all(root, ec);
    if (ec) return SetError(error, "cannot remove " + root + ": " + ec.message());
    return true;
}

bool QvSimLayOut(const QvSimPlan& plan, const std::string& root, std::string* error) {
    if (!CheckPlan(plan, error)) return false;
    std::error_code ec;
    fs::path base(root);
    if (fs::exists(base, ec)) {
        if (!fs::is_directory(base, ec)) return SetError(error, root + " is not a directory");
        bool empty = fs::is_empty(base, ec);
        if (!empty) {
            if (!fs::exists(base / c_simMarker, ec)) {
                return SetError(error, root + " is not empty and was not laid out by qv-simhost");
            }
            for (const auto& entry : fs::directory_iterator(base, ec)) fs::remove_all(entry.path(), ec);
            if (ec) return SetError(error, "cannot empty " + root + ": " + ec.message());
        }
    } else {
        fs::create_directories(base, ec);
        if (ec) return SetError(error, "cannot create " + root + ": " + ec.message());
    }
    {
        std::ofstream marker(base / c_simMarker);
        marker << (plan.name.empty() ? "simulated host" : plan.name) << "\n";
        if (!marker) return SetError(error, "cannot write into " + root);
    }

    // Directories and files first, links last: a link may point at anything.
    for (const auto& [path, entry] : plan.entries) {
        fs::path real = base / path.substr(1);
        fs::create_directories(entry.type == QvSimEntry::Type::Dir ? real : real.parent_path(), ec);
        if (ec) return SetError(error, "cannot create the folder of " + path + ": " + ec.message());
        if (entry.type != QvSimEntry::Type::File) continue;
        std::ofstream out(real, std::ios::binary | std::ios::trunc);
        out.write(entry.content.data(), static_cast<std::streamsize>(entry.content.size()));
        out.close();
        if (!out) return SetError(error, "cannot write " + path);
        ::chmod(real.c_str(), entry.mode & 07777);
    }
    for (const auto& [path, entry] : plan.entries) {
        fs::path real = base / path.substr(1);
        if (entry.type == QvSimEntry::Type::Link) {
            std::string target = QvSimRelativeLink(path, entry.target);
            fs::remove_all(real, ec);
            if (::symlink(target.c_str(), real.c_str()) != 0) {
                return SetError(error, "cannot link " + path + " to " + target);
            }
        } else if (entry.type == QvSimEntry::Type::Dir) {
            ::chmod(real.c_str(), entry.mode & 07777);
        }
    }
    if (!plan.journal.empty()) {
        fs::create_directories((base / plan.journal.substr(1)).parent_path(), ec);
        std::ofstream(base / plan.journal.substr(1), std::ios::app);
    }
    ProvideBlas(plan, base);
    return true;
}

}  // namespace qvsim
