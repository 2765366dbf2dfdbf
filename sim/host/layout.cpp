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

// A host path stays inside the tree: absolute, without "." or ".." components.
bool InsideTree(const std::string& path) {
    if (path.size() < 2 || path.front() != '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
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
    for (const auto& [path, entry] : plan.entries) {
        if (!InsideTree(path)) return SetError(error, "the path '" + path + "' leaves the host tree");
    }
    if (!plan.journal.empty() && !InsideTree(plan.journal)) {
        return SetError(error, "the journal '" + plan.journal + "' leaves the host tree");
    }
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
    return true;
}

}  // namespace qvsim
