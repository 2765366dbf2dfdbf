#pragma once
// The few system calls that the registry and the topology object need, behind
// virtual operations so that tests can inject their own (effective user id,
// running a command, thread CPU affinity, processor count).
//
// A test passes its subclass to QvSystemManager::Initialize; the registry hands
// it on to the topology object, which owns it.

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <sys/types.h>

namespace qvsml {

class QvSysUtils {
public:
    virtual ~QvSysUtils() = default;

    // geteuid().
    virtual uid_t GetEuid();
    // Kept for its place among the operations, but it runs nothing and returns
    // -1: the library runs no command line through a shell, and commands it
    // does run take an argument vector through fork/exec.
    virtual int System(const char* command);
    // pthread_setaffinity_np()'s result.
    virtual int PthreadSetaffinityNp(pthread_t thread, size_t setSize, const cpu_set_t* set);
    // get_nprocs().
    virtual int GetNprocs();
};

}  // namespace qvsml
