#pragma once
// The process list on Linux: the driver keeps one directory per client process
// under "<class dir>/proc/" (pid name, "nspid", "name", "vram_<n>" files and a
// "ringbuf" directory); this joins it with the registry's GPU-id tables. A
// second pass over the caller's procfs finds processes that only hold the
// driver's device node open.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sml/core/process_management.h"

namespace qvsml {

class QvLinuxProcessManagement : public IQvProcessManagement {
public:
    // root: the driver class directory (ends in "/"); vramThreshold: bytes of
    // device memory a process may hold on a GPU without running anything there
    // and still count as idle; processInfoRoot: the caller's procfs.
    QvLinuxProcessManagement(const std::string& root, uint64_t vramThreshold,
                             const std::string& processInfoRoot = "/proc");
    ~QvLinuxProcessManagement() override = default;

    QvSmlReturn GetProcessInfo(QvSmlProcessInfo* records, unsigned capacity, unsigned* count, int gpuFilter,
                               bool includeIdle) override;
    QvSmlReturn GetProcessInfo_v2(QvSmlProcessInfo_v2* records, unsigned capacity, unsigned* count, int gpuFilter,
                                  bool includeIdle, bool includeInvisible) override;
    QvSmlReturn GetProcessInfo_v3(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count, int gpuFilter,
                                  bool includeIdle) override;
    QvSmlReturn KillAllProcess() override;

    // First pass over the driver's process tree and, with filter -1 and
    // includeIdle, the device-node pass. Counts every qualifying process but
    // writes at most capacity records; 10 when the count exceeds a non-zero
    // capacity, 3 when the tree cannot be listed.
    virtual QvSmlReturn GetProcessInfoImpl(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count,
                                           int gpuFilter, bool includeIdle, bool includeInvisible);
    // The device-node pass (processes with "/dev/qvcd" open and not yet reported).
    virtual void GetProcessRefQvcd(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count);
    // realpath of a host path as a host path, "" when it does not resolve.
    virtual std::string GetRealFile(const std::string& path);

protected:
    // System seams, so that tests never signal a real process.
    virtual uid_t GetRealUid() const;
    virtual pid_t GetOwnPid() const;
    virtual int Kill(pid_t pid, int signal) const;

private:
    using QvGpuBdfMap = std::unordered_map<unsigned, std::string>;
    using QvSgpuMap = std::unordered_map<unsigned, unsigned>;
    // Fills record's entries from one process directory; true when it uses a GPU.
    bool GetProcessGpuEntries(const std::string& processDir, int gpuFilter, bool includeIdle,
                              const QvGpuBdfMap& gpuBdfs, const QvSgpuMap& sgpus, QvSmlProcessInfo_v3& record) const;

    std::string m_processTreeDir;   // root + "/proc"
    uint64_t m_vramThreshold;
    std::string m_processInfoRoot;  // "/proc" unless given
    std::unordered_set<uint32_t> m_reportedPids;
};

}  // namespace qvsml
