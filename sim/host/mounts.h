#pragma once
// The mounts of simulated hosts: listing them from the mount table, telling
// the stale ones (daemon or owner gone), and unmounting (lazily, so that a
// crashed test's open files never keep a mount in place).

#include <string>
#include <sys/types.h>
#include <vector>

namespace qvsim {

// File system type and source name the daemon mounts with.
inline constexpr const char* c_simFsType = "fuse.qv-simhost";
inline constexpr const char* c_simFsNamePrefix = "qvsim:";

struct QvSimMount {
    std::string mountPoint;
    pid_t daemon = 0;   // the serving process
    pid_t owner = 0;    // the process whose end ends the mount; 0 for none
};

// The simulated-host mounts of this mount namespace.
std::vector<QvSimMount> QvSimListMounts();
// The mount at exactly this path, when there is one.
bool QvSimFindMount(const std::string& mountPoint, QvSimMount* mount);
// True while the process exists and is not a zombie.
bool QvSimProcessAlive(pid_t pid);
// Unmounts lazily and waits up to `waitSeconds` for the daemon to end.
bool QvSimUnmount(const QvSimMount& mount, double waitSeconds, std::string* error);
// Unmounts every mount whose daemon or owner is gone; returns how many.
int QvSimSweepStale(std::vector<std::string>* swept);

}  // namespace qvsim
