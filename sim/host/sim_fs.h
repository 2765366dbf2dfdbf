#pragma once
// The FUSE file system of a simulated host. It is mounted over the laid-out
// tree itself and passes every entry through to the tree underneath (through a
// descriptor taken before the mount), except the dynamic files of the plan,
// whose reads and writes it answers. So the library sees ordinary files and
// links, and realpath/readlink behave as on a real host.

#include <string>
#include <sys/types.h>

#include "sim/host/host_plan.h"

namespace qvsim {

struct QvSimServeOptions {
    std::string mountPoint;   // absolute, the laid-out root
    pid_t owner = 0;          // unmount when this process ends; 0 for never
    int readyFd = -1;         // receives "ok\n" once mounted, or an error line
};

// Mounts and serves until unmounted, signalled, or the owner ends. Returns the
// process exit code.
int QvSimServe(const QvSimPlan& plan, const QvSimServeOptions& options);

}  // namespace qvsim
