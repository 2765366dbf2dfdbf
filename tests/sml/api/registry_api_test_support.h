#pragma once
// The standard host with what the device, process and topology functions read
// on top of it (boards, a NUMA link, running processes, compute-unit
// properties, an operating mode, board serials), and recording system
// utilities for the thread-binding functions.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "sml/core/sys_utils.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace qvtest {

inline constexpr unsigned c_driverGpuId = 0x12;  // GPU id of device 1's layout node
// A process id far above any pid_max: never a live process of the machine.
inline constexpr const char* c_absentPid = "2000000000";
inline constexpr const char* c_absentPid2 = "2000000001";

// Board kinds and positions, a NUMA link of device 1, two running processes,
// compute-unit properties, an operating mode and board serials on top of the
// standard host.
class QvRegistryApiTest : public QvApiFrameTest {
protected:
    void Customize(QvFakeGpuHost& g) override {
        using namespace stdhost;
        // A kind-1 board: device 0 at position 0, device 1 at position 1.
        g.DieFile(c_twoDie, 0, "showtopology", "topology_type: 1\nposition: 0\ndie_id: 0\n");
        g.DieFile(c_oneDie, 0, "showtopology", "topology_type: 1\nposition: 1\ndie_id: 0\n");
        g.AddLink(2, 1, 3, 0);  // device 1 sits on NUMA node 1 (CPUs 4-7)
        g.NodeFile(2, "properties",
                   "drm_render_minor 129\ndpc_count 2\ndpc0_ap_mask 255\ndpc1_ap_mask 15\nis_vf 0\nap_per_dpc 3\n");
        g.NodeFile(2, "inactive_reason", "");
        g.Host().File(std::string(QvFakeGpuHost::c_managerDir) + "/system_maintenance", "1\n");
        g.AddProcess({.driverPid = 10,
                      .nspid = c_absentPid,
                      .name = "burn",
                      .vram = {{c_driverGpuId, 512ull << 20}},
                      .ringbufs = {{2, c_driverGpuId}}});
        g.AddProcess({.driverPid = 12,
                      .nspid = c_absentPid2,
                      .name = "train",
                      .vram = {{c_driverGpuId, 256ull << 20}},
                      .ringbufs = {{2, c_driverGpuId}}});
        // Both devices' EEPROMs give the same board serial: one board.
        for (const std::string& bdf : {stdhost::c_twoDie, stdhost::c_oneDie})
            g.DieFile(bdf, 0, "showe2prominfo", "pcba serial number: 53 4e 2d 31 ff\n");
    }
};

// Recording system utilities for the thread-binding happy paths.
struct BindLog {
    std::set<unsigned> cpus;
    int calls = 0;
};

class RecordingSysUtils : public qvsml::QvSysUtils {
public:
    explicit RecordingSysUtils(BindLog& log) : m_log(log) {}
    int PthreadSetaffinityNp(pthread_t, size_t size, const cpu_set_t* set) override {
        m_log.cpus.clear();
        for (unsigned c = 0; c < size * 8; ++c) {
            if (CPU_ISSET_S(c, size, set)) m_log.cpus.insert(c);
        }
        ++m_log.calls;
        return 0;
    }
    int GetNprocs() override { return 3; }

private:
    BindLog& m_log;
};

// Rediscovers with recording utilities so that no real thread is rebound.
inline void RediscoverRecording(BindLog& log) {
    ASSERT_EQ(qvsml::QvSystemManager::GetInstance()->Initialize(qvsml::g_qvDeviceSearchPath,
                                                                std::make_unique<RecordingSysUtils>(log), 1),
              QV_SML_SUCCESS);
}

}  // namespace qvtest
