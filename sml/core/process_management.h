#pragma once
// The list of processes that use the GPUs (interface). QvLinuxProcessManagement
// is the one implementation; the registry builds one at each discovery.

#include "qvsml.h"
#include "qvsml/return.h"

namespace qvsml {

class IQvProcessManagement {
public:
    virtual ~IQvProcessManagement() = default;

    // Each query sets *count to 0 first and reports the number of processes
    // found; at most capacity records are written (capacity 0 only counts).
    // gpuFilter is a driver GPU id or -1 for all; includeIdle also reports
    // processes that hold only page-table memory and, with filter -1, processes
    // that merely have the driver's device node open. 3 when the driver's
    // process tree cannot be listed.
    virtual QvSmlReturn GetProcessInfo(QvSmlProcessInfo* records, unsigned capacity, unsigned* count, int gpuFilter,
                                       bool includeIdle) = 0;
    // includeInvisible also reports processes whose pid is not visible (pid 0).
    virtual QvSmlReturn GetProcessInfo_v2(QvSmlProcessInfo_v2* records, unsigned capacity, unsigned* count,
                                          int gpuFilter, bool includeIdle, bool includeInvisible) = 0;
    virtual QvSmlReturn GetProcessInfo_v3(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count,
                                          int gpuFilter, bool includeIdle) = 0;
    // SIGKILL to every process registered with the driver: 8 unless root, 4 when
    // the tree cannot be read, 1 when a kill failed, else 0.
    virtual QvSmlReturn KillAllProcess() = 0;
};

}  // namespace qvsml
