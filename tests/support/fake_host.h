#pragma once
// Fake host trees for unit tests: a temporary directory set as QV_HOST_ROOT for
// the lifetime of the object, filled with directories, text files, symbolic
// links and entries that cannot be read or written. Every path given here is a
// host path ("/sys/bus/pci/devices/..."), laid out under the temporary root.
//
// Tests run as root in CI, and root ignores permission bits. So the first
// Unreadable()/Unwritable() entry drops the calling thread's DAC-override
// capabilities until the tree is destroyed; the entries are then refused as on a
// real host. Capabilities are per thread: check such entries from the test's own
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_env.h"

namespace qvtest {

class QvFakeHost {
public:
    QvFakeHost();
    ~QvFakeHost();
    QvFakeHost(const QvFakeHost&) = delete;
    QvFakeHost& operator=(const QvFakeHost&) = delete;

    // The directory that stands for "/".
    const std::string& Root() const { return m_root; }
    // The real path of a host path inside the tree.
    std::string Real(std::string_view hostPath) const;

    // Each creates missing parent directories and returns *this for chaining.
    QvFakeHost& Dir(std::string_view hostPath);
    QvFakeHost& File(std::string_view hostPath, std::string_view text = {});
    // A link at hostPath. An absolute target is a host path and is laid out
    // under the root, as the system would resolve it; a relative one stays as is.
    QvFakeHost& Link(std::string_view hostPath, std::string_view target);
    // A file whose open for reading fails (EACCES); writing still works.
    QvFakeHost& Unreadable(std::string_view hostPath, std::string_view text = {});
    // An entry that opens for reading but whose every read fails with EIO, as
    // when the driver's show function refuses a reading (a link to this
    // machine's /proc/self/mem, whose first page is never mapped).
    QvFakeHost& ReadError(std::string_view hostPath);
    // A file that can be read but whose open for writing fails (EACCES).
    QvFakeHost& Unwritable(std::string_view hostPath, std::string_view text = {});
    QvFakeHost& Remove(std::string_view hostPath);

    // The current text of a file in the tree ("" when absent), e.g. to check what
    // the code wrote.
    std::string Read(std::string_view hostPath) const;
    bool Exists(std::string_view hostPath) const;
    // The names in a directory of the tree, sorted (none when it is absent).
    std::vector<std::string> Names(std::string_view hostDir) const;

private:
    void DropDacOverride();
    // A link at hostPath to a path of this machine, taken as it is.
    QvFakeHost& LinkTo(std::string_view hostPath, const std::string& target);

    std::string m_root;
    // Destroyed after the tree is removed: QV_HOST_ROOT goes back to what it was.
    std::optional<QvScopedEnv> m_rootEnv;
    bool m_droppedCaps = false;
};

}  // namespace qvtest
