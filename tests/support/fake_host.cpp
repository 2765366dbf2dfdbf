/*
 * Builds a throwaway host filesystem in a fresh temporary directory and hands its root to
 * m_rootEnv under QV_HOST_ROOT for the object's lifetime. Each method maps a host path under that
 * root with Real and creates parent directories as needed; absolute link targets are remapped too.
 * Unreadable and Unwritable narrow file modes and, when running as root, drop the DAC capabilities
 * so the modes bite. The destructor restores those capabilities, reopens every mode and deletes
 * the tree.
 */
#include "tests/support/fake_host.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace qvtest {
namespace {

// Both capability numbers are below 32, so the mask applies to the first of the two data words.
constexpr unsigned c_dacCaps = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Version 3 takes two data words (64 capability bits), and pid 0 means the calling thread; false
// on failure.
bool GetCaps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

// Throws when the parent directories cannot be created; directories that already exist are no
// error.
void MakeParents(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (ec) throw std::runtime_error("fake host: cannot create " + p.parent_path().string());
}

void WriteText(const fs::path& p, std::string_view text) {
    MakeParents(p);
    // trunc replaces any previous content, and binary keeps the bytes exactly as given.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("fake host: cannot write " + p.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

QvFakeHost::QvFakeHost() {
    std::string pattern = (fs::temp_directory_path() / "qv-fakehost-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created directory's
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("fake host: mkdtemp failed");
    m_root = pattern;
    m_rootEnv.emplace("QV_HOST_ROOT", m_root.c_str());
}

QvFakeHost::~QvFakeHost() {
    // Only re-raises bits still in the permitted set, which DropDacOverride left untouched.
    if (m_droppedCaps) {
        __user_cap_data_struct data[2]{};
        if (GetCaps(data)) {
            data[0].effective |= (data[0].permitted & c_dacCaps);
            SetCaps(data);
        }
    }
    // Entries made unreadable are owned by us: give back the rights to remove them.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because chmod follows them to their targets, which may lie outside
        // the root; errors are ignored, so cleanup never throws.
        if (!it->is_symlink()) chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
    }
    fs::remove_all(m_root, ec);
}

std::string QvFakeHost::Real(std::string_view hostPath) const {
    std::string p(hostPath);
    // A missing leading slash is added, e.g. "dev/x" gives root + "/dev/x", and "" gives root +
    // "/".
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    return m_root + p;
}

QvFakeHost& QvFakeHost::Dir(std::string_view hostPath) {
    std::error_code ec;
    fs::create_directories(Real(hostPath), ec);
    if (ec) throw std::runtime_error("fake host: cannot create " + Real(hostPath));
    return *this;
}

QvFakeHost& QvFakeHost::File(std::string_view hostPath, std::string_view text) {
    WriteText(Real(hostPath), text);
    return *this;
}

QvFakeHost& QvFakeHost::Link(std::string_view hostPath, std::string_view target) {
    std::string to(target);
    // Relative targets are kept, so they resolve from the link's own location inside the root.
    if (!to.empty() && to.front() == '/') to = Real(to);
    return LinkTo(hostPath, to);
}

QvFakeHost& QvFakeHost::LinkTo(std::string_view hostPath, const std::string& target) {
    fs::path at = Real(hostPath);
    MakeParents(at);
    std::error_code ec;
    // Any existing entry is removed first so relinking replaces it; a failed remove is ignored,
    // and a failed create throws.
    fs::remove(at, ec);
    fs::create_symlink(target, at, ec);
    if (ec) throw std::runtime_error("fake host: cannot link " + at.string());
    return *this;
}

QvFakeHost& QvFakeHost::Unreadable(std::string_view hostPath, std::string_view text) {
    File(hostPath, text);
    // Mode 0200 is write-only, but root reads it anyway through DAC override, hence the drop.
    chmod(Real(hostPath).c_str(), 0200);
    DropDacOverride();
    return *this;
}

// Goes through LinkTo, so the absolute target stays the real /proc/self/mem outside the root.
QvFakeHost& QvFakeHost::ReadError(std::string_view hostPath) { return LinkTo(hostPath, "/proc/self/mem"); }

QvFakeHost& QvFakeHost::Unwritable(std::string_view hostPath, std::string_view text) {
    File(hostPath, text);
    chmod(Real(hostPath).c_str(), 0444);
    DropDacOverride();
    return *this;
}

QvFakeHost& QvFakeHost::Remove(std::string_view hostPath) {
    std::error_code ec;
    // Errors are ignored, so removing a missing path does nothing.
    fs::remove_all(Real(hostPath), ec);
    return *this;
}

std::string QvFakeHost::Read(std::string_view hostPath) const {
    std::ifstream in(Real(hostPath), std::ios::binary);
    std::ostringstream text;
    // An absent or unopenable file yields "".
    text << in.rdbuf();
    return text.str();
}

bool QvFakeHost::Exists(std::string_view hostPath) const {
    std::error_code ec;
    // symlink_status counts a dangling link as existing.
    return fs::exists(fs::symlink_status(Real(hostPath), ec));
}

std::vector<std::string> QvFakeHost::Names(std::string_view hostDir) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing directory yields an empty list; names are sorted for a stable order.
    for (fs::directory_iterator it(Real(hostDir), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void QvFakeHost::DropDacOverride() {
    // Runs once, and only when the effective uid is 0. Only the effective bits are cleared,
    // leaving permitted so the destructor can restore them.
    if (m_droppedCaps || geteuid() != 0) return;
    __user_cap_data_struct data[2]{};
    if (!GetCaps(data)) return;
    data[0].effective &= ~c_dacCaps;
    if (SetCaps(data)) m_droppedCaps = true;
}

}  // namespace qvtest
