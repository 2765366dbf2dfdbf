/*
 * Forwards each QvSysUtils operation to its Linux call (geteuid, pthread_setaffinity_np,
 * get_nprocs); System runs nothing and returns -1.
 */
#include "sml/core/sys_utils.h"

#include <sys/sysinfo.h>
#include <unistd.h>

namespace qvsml {

uid_t QvSysUtils::GetEuid() { return geteuid(); }

int QvSysUtils::System(const char*) { return -1; }

int QvSysUtils::PthreadSetaffinityNp(pthread_t thread, size_t setSize, const cpu_set_t* set) {
    return pthread_setaffinity_np(thread, setSize, set);
}

int QvSysUtils::GetNprocs() { return get_nprocs(); }

}  // namespace qvsml
