#pragma once
// Simulated hosts for end-to-end tests: runs `qv-simhost up` on a description
// (a bundled name such as "small", a path, or JSON text), sets QV_HOST_ROOT to
// the served tree for the object's lifetime, and on destruction unmounts
// (lazily, so a file left open cannot keep the mount) and removes the tree.
// A test that crashes leaves no mount either: the server watches the test
// process and unmounts when it ends, and the next `up` sweeps stale mounts.
//
//   class MyTest : public qvtest::QvSimHostTest {};
//   TEST_F(MyTest, Discovers) {
//       StartHost("small");
//       ... the library now sees the simulated host ...
//   }

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scoped_env.h"

namespace qvtest {

class QvSimHost {
public:
    QvSimHost() = default;
    ~QvSimHost();
    QvSimHost(const QvSimHost&) = delete;
    QvSimHost& operator=(const QvSimHost&) = delete;

    // The description of a bundled host ("small", "full", "awkward").
    static std::string BundledDescription(std::string_view name);

    // Starts from a bundled name or a description path. False with a message
    // in Error() when the host could not be served.
    bool Start(std::string_view nameOrPath);
    // Starts from description text (JSON).
    bool StartJson(std::string_view json);
    // Unmounts, removes the tree and restores QV_HOST_ROOT; safe to repeat.
    void Stop();

    bool Running() const { return !m_root.empty(); }
    const std::string& Root() const { return m_root; }
    const std::string& Error() const { return m_error; }
    // The real path of a host path inside the served tree.
    std::string Real(std::string_view hostPath) const;
    // Reads a host path through the mount ("" when it cannot be read).
    std::string Read(std::string_view hostPath) const;
    // Writes text to a host path through the mount (one write); the errno, or 0.
    int Write(std::string_view hostPath, std::string_view text) const;

private:
    bool Up(const std::string& description);
    bool MakeWorkDir();

    std::string m_workDir;   // temporary folder holding the tree (and a JSON description)
    std::string m_root;
    std::string m_error;
    std::optional<QvScopedEnv> m_rootEnv;  // QV_HOST_ROOT while the host is served
};

// True when a simulated host is mounted at `dir` or below it.
bool QvSimHostMountedAt(const std::string& dir);

// Path of the qv-simhost binary the tests use.
std::string QvSimHostBinary();

class QvSimHostTest : public ::testing::Test {
protected:
    // Starts the host and fails the test (fatally) when it cannot.
    void StartHost(std::string_view nameOrPath);
    void StartHostJson(std::string_view json);
    void TearDown() override { m_host.Stop(); }
    QvSimHost& Host() { return m_host; }

private:
    QvSimHost m_host;
};

}  // namespace qvtest
