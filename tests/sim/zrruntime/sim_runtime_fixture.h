#pragma once
// Runs the compute-runtime stand-in on a description of the test's own: the
// JSON text is written to a temporary file named by QV_SIM_DESCRIPTION and the
// runtime is reloaded; teardown goes back to the default device set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/zrruntime/zrsim.h"
#include "zr/zr_runtime.h"

namespace qvtest {

class QvSimRuntimeTest : public ::testing::Test {
protected:
    // Loads json as the simulated host; returns the reload's result.
    _zrError_t Describe(const std::string& json) {
        // The runtime reads the description at reload: an earlier one is no longer needed.
        if (!m_path.empty()) unlink(m_path.c_str());
        char name[] = "/tmp/qv-zrsim-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) return zrErrorUnknown;
        close(fd);
        m_path = name;
        std::ofstream(m_path) << json;
        setenv("QV_SIM_DESCRIPTION", m_path.c_str(), 1);
        _zrError_t e = zrsimReload();
        zrGetLastError();
        zrSetDevice(0);
        return e;
    }

    void TearDown() override {
        unsetenv("QV_SIM_DESCRIPTION");
        zrsimReload();
        zrGetLastError();
        if (!m_path.empty()) unlink(m_path.c_str());
    }

    std::string m_path;
};

// One device of `dies` dies with `memoryMib` MiB each; deviceRuntime and
// topRuntime are extra members of the device's and the top-level "runtime" objects.
inline std::string QvSimHost(int dies = 1, int memoryMib = 16, const std::string& deviceRuntime = "",
                             const std::string& topRuntime = "") {
    std::string dev = "\"runtime\": {\"memory_mib\": " + std::to_string(memoryMib) +
                      (deviceRuntime.empty() ? "" : ", " + deviceRuntime) + "}";
    return "{\"devices\": [{\"pci\": \"0000:03:00.0\", \"dies\": " + std::to_string(dies) + ", " + dev +
           "}], \"runtime\": {" + topRuntime + "}}";
}

}  // namespace qvtest
