// The state behind the stand-in's runtime calls: devices (dies), their memory
// and streams, pinned and managed host memory, events, contexts and modules.
#ifndef QV_SIM_ZRRUNTIME_RUNTIME_H
#define QV_SIM_ZRRUNTIME_RUNTIME_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/zrruntime/arena.h"
#include "sim/zrruntime/config.h"
#include "zr/zr_host_kernel.h"
#include "zr/zr_runtime.h"

namespace qvsim {

using QvSimClock = std::chrono::steady_clock;

// One piece of queued work; it runs after its dependencies are done.
struct QvSimOp {
    std::function<_zrError_t()> work;
    std::vector<std::shared_future<void>> deps;
    std::promise<void> done;
};

}  // namespace qvsim

// A stream: its work runs in order on its own worker thread.
struct ZRstream_st {
    int device = 0;
    bool isDefault = false;
    bool blocking = true;  // waits for, and is waited for by, the default stream
    int priority = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<qvsim::QvSimOp>> queue;
    std::shared_future<void> last;  // done when everything queued so far is done
    bool stop = false;
    std::thread worker;
};

struct QvSimStamp {
    qvsim::QvSimClock::time_point time;
};

struct ZRevent_st {
    std::mutex mutex;
    bool recorded = false;
    int device = 0;
    std::shared_future<void> done;
    std::shared_ptr<QvSimStamp> stamp;
};

struct ZRctx_st {
    int device;
};

struct ZRfunc_st {
    const zrhost::KernelInfo* kernel;
    struct ZRmod_st* module;
    const char* moduleName;  // lives in the executable, as the kernel table does
};

struct ZRmod_st {
    const zrhost::ModuleInfo* info;
    std::vector<std::unique_ptr<ZRfunc_st>> functions;
};

namespace qvsim {

// Guards a die's memory against its stuck-bit refresh: the work that reads or
// writes the memory (copies, memsets, launches, host work) holds it shared, the
// refresh alone. A waiting refresh goes first, so overlapping copies cannot
// starve it. Whoever holds it shared must not take it alone (nor wait for work
// that would), and shares of several dies are taken in ascending order.
class QvSimMemoryLock {
public:
    void LockShared();
    void UnlockShared();
    void Lock();
    void Unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned m_sharers = 0;
    unsigned m_waitingAlone = 0;
    bool m_alone = false;
};

struct QvSimDevice {
    QvSimDie die;
    QvSimMemoryLock memory;  // taken only when the die has stuck bits
    std::unique_ptr<QvSimArena> arena;
    std::unique_ptr<ZRstream_st> defaultStream;
    std::vector<ZRstream_st*> streams;      // created streams of this device
    std::atomic<int> asyncError{0};         // surfaces at the next synchronisation
};

class QvSimRuntime;

// Holds the memory of some devices shared for the work in its scope; devices
// without stuck bits, and -1 (the host), are left alone.
class QvSimMemoryUse {
public:
    QvSimMemoryUse(QvSimRuntime& rt, std::vector<int> devices);
    ~QvSimMemoryUse();
    QvSimMemoryUse(const QvSimMemoryUse&) = delete;
    QvSimMemoryUse& operator=(const QvSimMemoryUse&) = delete;

private:
    std::vector<QvSimMemoryLock*> m_held;
};

enum class QvSimMemKind { Unknown, Device, Pinned, Managed };

struct QvSimLocation {
    QvSimMemKind kind = QvSimMemKind::Unknown;
    int device = -1;        // for device memory
    char* start = nullptr;  // the allocation
    uint64_t bytes = 0;
};

class QvSimRuntime {
public:
    static QvSimRuntime& Get();

    _zrError_t Started();  // loads the description on first use
    _zrError_t Reload();

    const QvSimConfig& Config() const { return m_config; }
    int DeviceCount() const { return int(m_devices.size()); }
    QvSimDevice* Device(int index);

    // Memory.
    _zrError_t AllocDevice(int device, uint64_t bytes, void** out);
    _zrError_t AllocHost(uint64_t bytes, QvSimMemKind kind, void** out);
    _zrError_t FreeDevice(void* p);
    _zrError_t FreeHost(void* p);
    QvSimLocation Locate(const void* p);
    // Whether a kernel may hold p: inside, or one past, a device, pinned or
    // managed allocation. Bounds such as a region's end are such pointers.
    bool KernelMayHold(const void* p);
    bool InRange(const QvSimLocation& at, const void* p, uint64_t bytes) const;
    void ResetDevice(int device);
    // After work that may have written the device's memory; a launch names its
    // kernel and module, which the scoped stuck bits look for. Waits for the
    // device's running work (QvSimMemoryUse): never call it inside such a scope.
    void ApplyStuckBits(int device, const char* kernel = nullptr, const char* module = nullptr);

    // Streams.
    ZRstream_st* CreateStream(int device, bool blocking, int priority);
    bool IsStream(zrStream_t s);
    void DestroyStream(ZRstream_st* s);
    ZRstream_st* Resolve(zrStream_t s, int currentDevice);  // 0 -> default stream
    // Queues work on s with the default-stream ordering; extra are waited for too.
    std::shared_future<void> Enqueue(ZRstream_st* s, std::function<_zrError_t()> work,
                                     std::vector<std::shared_future<void>> extra = {});
    void WaitDevice(int device);
    _zrError_t TakeAsyncError(int device);

    // Handles.
    template <class T>
    bool Live(const std::set<T*>& set, T* h) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return set.count(h) != 0;
    }
    // Removes a live handle; false when h was not one.
    template <class T>
    bool Forget(std::set<T*>& set, T* h) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return set.erase(h) != 0;
    }
    std::mutex m_mutex;
    std::set<ZRevent_st*> m_events;
    std::set<ZRctx_st*> m_contexts;
    std::set<ZRmod_st*> m_modules;
    std::set<ZRfunc_st*> m_functions;

    // Failing-call knob: 0, or the error this call of function on device
    // (naming kernel, or null) must return.
    int Injected(const char* function, int device, const char* kernel, bool* async);
    // Transfer rate limits.
    void Throttle(int from, int to, uint64_t bytes, QvSimClock::time_point start);
    // The share of a launch's blocks that run.
    double KernelScale(const char* kernel, const char* module) const;

private:
    QvSimRuntime() = default;
    void StartWorker(ZRstream_st* s);
    void StopWorker(ZRstream_st* s);
    void TearDown();
    _zrError_t Load();

    std::once_flag m_once;
    _zrError_t m_startError = zrSuccess;
    QvSimConfig m_config;
    std::vector<std::unique_ptr<QvSimDevice>> m_devices;
    std::set<ZRstream_st*> m_streams;
    struct HostAllocation {
        uint64_t bytes;
        QvSimMemKind kind;
    };
    std::map<char*, HostAllocation> m_host;
    std::mutex m_enqueueMutex;
    std::mutex m_failMutex;
    std::vector<uint64_t> m_failCounts;  // matching calls so far, per failing-call entry
    std::atomic<bool> m_anyStuck{false};
};

}  // namespace qvsim

#endif
