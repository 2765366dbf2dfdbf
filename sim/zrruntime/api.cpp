// The runtime calls of the stand-in. Each call starts the runtime on first
// use, applies the failing-call knob, does its work and keeps a non-zero
// result as the calling thread's last error.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sim/zrruntime/pool.h"
#include "sim/zrruntime/runtime.h"
#include "sim/zrruntime/zrsim.h"

using qvsim::QvSimClock;
using qvsim::QvSimLocation;
using qvsim::QvSimMemKind;
using qvsim::QvSimRuntime;

namespace {

thread_local _zrError_t t_lastError = zrSuccess;
thread_local int t_device = 0;

constexpr uint64_t c_pitchAlign = 512;
constexpr uint64_t c_parallelCopyBytes = 8ull << 20;
constexpr uint64_t c_copyPiece = 2ull << 20;
constexpr uint32_t c_maxWrapperOffset = 4096;
constexpr uint32_t c_maxHostPayload = 256;
constexpr unsigned c_maxGridX = 0x7FFFFFFF;
constexpr unsigned c_maxGridYZ = 65535;
constexpr unsigned c_maxBlockZ = 64;

QvSimRuntime& Rt() { return QvSimRuntime::Get(); }

_zrError_t Done(_zrError_t e) {
    if (e != zrSuccess) t_lastError = e;
    return e;
}

// True when the call must end now with *result: the runtime could not start,
// or the failing-call knob picked this call.
bool Enter(const char* function, _zrError_t* result) {
    if (_zrError_t e = Rt().Started()) {
        *result = Done(e);
        return true;
    }
    bool async = false;
    int e = Rt().Injected(function, &async);
    if (e == 0) return false;
    if (async) {
        zrsimSetAsyncError(_zrError_t(e));
        *result = zrSuccess;
    } else {
        *result = Done(_zrError_t(e));
    }
    return true;
}

struct QvRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, const zrhost::ModuleInfo*> modules;
};

QvRegistry& Registry() {
    static QvRegistry* r = new QvRegistry;
    return *r;
}

// Copies in pieces on the worker pool; large copies use every core.
void ParallelCopy(void* dst, const void* src, uint64_t bytes) {
    if (bytes < c_parallelCopyBytes || dst == src) {
        std::memmove(dst, src, bytes);
        return;
    }
    auto* d = static_cast<char*>(dst);
    auto* s = static_cast<const char*>(src);
    if (d < s + bytes && s < d + bytes) {  // overlapping: one ordered move
        std::memmove(dst, src, bytes);
        return;
    }
    uint64_t pieces = (bytes + c_copyPiece - 1) / c_copyPiece;
    qvsim::QvSimPool::Instance().ParallelFor(pieces, 1, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            uint64_t off = i * c_copyPiece, n = std::min(c_copyPiece, bytes - off);
            std::memcpy(d + off, s + off, n);
        }
    });
}

bool OnDevice(const QvSimLocation& at) { return at.kind == QvSimMemKind::Device; }
bool DeviceReachable(const QvSimLocation& at) {
    return at.kind == QvSimMemKind::Device || at.kind == QvSimMemKind::Managed;
}

struct QvCopy {
    void* dst;
    const void* src;
    uint64_t bytes;
    int from, to;  // link ends, -1 = host
};

// Checks the kind against the pointers and the device ranges against their allocations.
_zrError_t PlanCopy(void* dst, const void* src, size_t bytes, zrMemcpyKind kind, QvCopy* plan) {
    if (bytes == 0) {
        *plan = {dst, src, 0, -1, -1};
        return zrSuccess;
    }
    if (!dst || !src) return zrErrorInvalidValue;
    QvSimLocation d = Rt().Locate(dst), s = Rt().Locate(src);
    if (kind == zrMemcpyDefault) {
        kind = DeviceReachable(s) ? (DeviceReachable(d) ? zrMemcpyDeviceToDevice : zrMemcpyDeviceToHost)
                                  : (DeviceReachable(d) ? zrMemcpyHostToDevice : zrMemcpyHostToHost);
    }
    bool srcDev = kind == zrMemcpyDeviceToHost || kind == zrMemcpyDeviceToDevice;
    bool dstDev = kind == zrMemcpyHostToDevice || kind == zrMemcpyDeviceToDevice;
    if (int(kind) < 0 || int(kind) > int(zrMemcpyDefault)) return zrErrorInvalidMemcpyDirection;
    if ((srcDev && !DeviceReachable(s)) || (!srcDev && OnDevice(s))) return zrErrorInvalidMemcpyDirection;
    if ((dstDev && !DeviceReachable(d)) || (!dstDev && OnDevice(d))) return zrErrorInvalidMemcpyDirection;
    if (DeviceReachable(s) && !Rt().InRange(s, src, bytes)) return zrErrorInvalidValue;
    if (DeviceReachable(d) && !Rt().InRange(d, dst, bytes)) return zrErrorInvalidValue;
    *plan = {dst, src, bytes, OnDevice(s) ? s.device : -1, OnDevice(d) ? d.device : -1};
    return zrSuccess;
}

std::function<_zrError_t()> CopyWork(const QvCopy& c) {
    return [c] {
        auto start = QvSimClock::now();
        ParallelCopy(c.dst, c.src, c.bytes);
        Rt().ApplyStuckBits(c.to);  // the queue's own device gets its turn after the work
        if (c.from != c.to) Rt().Throttle(c.from, c.to, c.bytes, start);
        return zrSuccess;
    };
}

// One kernel launch: the kernel, its geometry and the argument values copied at launch.
struct QvLaunch {
    const zrhost::KernelInfo* kernel;
    zrhost::Dim3 grid, block;
    int device;
    zrhost::AtomicMode atomics;
    uint64_t blocksToRun;
    std::vector<unsigned char> argBytes;
    std::vector<size_t> argOffsets;
    std::vector<std::pair<int, uint64_t>> peerBytes;  // owner device, bytes reachable from the pointer
};

// The words a NonAtomic launch has touched, as they were at first touch.
struct QvFirstValues {
    std::mutex mutex;
    std::map<void*, uint64_t> values;
    static uint64_t Get(void* self, void* address, unsigned bytes) {
        auto* f = static_cast<QvFirstValues*>(self);
        std::lock_guard<std::mutex> lock(f->mutex);
        auto [it, added] = f->values.emplace(address, 0);
        if (added && bytes == 8) {
            it->second = std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(address)).load(std::memory_order_relaxed);
        } else if (added && bytes == 4) {
            it->second = std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(address)).load(std::memory_order_relaxed);
        }
        return it->second;
    }
};

_zrError_t RunLaunch(const QvLaunch& l) {
    std::vector<void*> args(l.argOffsets.size());
    for (size_t i = 0; i < args.size(); ++i) {
        args[i] = const_cast<unsigned char*>(l.argBytes.data()) + l.argOffsets[i];
        if (!l.kernel->argIsPointer[i]) continue;
        void* p = nullptr;
        std::memcpy(&p, args[i], sizeof p);
        // Device memory is host memory here: a kernel never runs on an address
        // that no allocation holds, it fails as a device would.
        if (!p || !Rt().KernelMayHold(p)) return zrErrorIllegalAddress;
    }
    auto start = QvSimClock::now();
    QvFirstValues first;
    const uint64_t gx = l.grid.x, gy = l.grid.y;
    const size_t workers = qvsim::QvSimPool::Instance().Workers() + 1;
    size_t grain = std::max<size_t>(1, size_t(l.blocksToRun / (workers * 8)));
    qvsim::QvSimPool::Instance().ParallelFor(size_t(l.blocksToRun), grain, [&](size_t b, size_t e) {
        std::vector<unsigned char> shared(l.kernel->sharedBytes);
        zrhost::AtomicCacheEntry cache[zrhost::c_atomicCacheEntries];
        for (size_t i = b; i < e; ++i) {
            unsigned used = 0;
            std::fill(shared.begin(), shared.end(), 0);
            zrhost::BlockContext ctx{l.grid,
                                     l.block,
                                     {unsigned(i % gx), unsigned((i / gx) % gy), unsigned(i / (gx * gy))},
                                     shared.empty() ? nullptr : shared.data(),
                                     l.atomics,
                                     cache,
                                     &used,
                                     &QvFirstValues::Get,
                                     &first};
            l.kernel->entry(ctx, args.data());
        }
    });
    for (const auto& [owner, bytes] : l.peerBytes) Rt().ApplyStuckBits(owner);
    for (const auto& [owner, bytes] : l.peerBytes) Rt().Throttle(l.device, owner, bytes, start);
    return zrSuccess;
}

}  // namespace

extern "C" {

int zrHostRegisterModule(const zrhost::ModuleInfo* module) {
    auto& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.modules.emplace(module->name, module);
    return 0;
}

// Devices and contexts.

_zrError_t zrGetDeviceCount(int* count) {
    _zrError_t r;
    if (Enter("zrGetDeviceCount", &r)) return r;
    if (!count) return Done(zrErrorInvalidValue);
    *count = Rt().DeviceCount();
    return zrSuccess;
}

_zrError_t zrSetDevice(int device) {
    _zrError_t r;
    if (Enter("zrSetDevice", &r)) return r;
    if (!Rt().Device(device)) return Done(zrErrorInvalidDevice);
    t_device = device;
    return zrSuccess;
}

_zrError_t zrDeviceGet(ZRdevice* device, int ordinal) {
    _zrError_t r;
    if (Enter("zrDeviceGet", &r)) return r;
    if (!device) return Done(zrErrorInvalidValue);
    if (!Rt().Device(ordinal)) return Done(zrErrorInvalidDevice);
    *device = ordinal;
    return zrSuccess;
}

_zrError_t zrCtxCreate(ZRcontext* ctx, unsigned int flags, ZRdevice device) {
    _zrError_t r;
    if (Enter("zrCtxCreate", &r)) return r;
    if (!ctx || flags != 0) return Done(zrErrorInvalidValue);
    if (!Rt().Device(device)) return Done(zrErrorInvalidDevice);
    auto* c = new ZRctx_st{device};
    {
        std::lock_guard<std::mutex> lock(Rt().m_mutex);
        Rt().m_contexts.insert(c);
    }
    t_device = device;  // a new context becomes current
    *ctx = c;
    return zrSuccess;
}

_zrError_t zrCtxSetCurrent(ZRcontext ctx) {
    _zrError_t r;
    if (Enter("zrCtxSetCurrent", &r)) return r;
    if (!ctx) return zrSuccess;
    if (!Rt().Live(Rt().m_contexts, ctx)) return Done(zrErrorInvalidContext);
    t_device = ctx->device;
    return zrSuccess;
}

_zrError_t zrCtxDestroy(ZRcontext ctx) {
    _zrError_t r;
    if (Enter("zrCtxDestroy", &r)) return r;
    {
        std::lock_guard<std::mutex> lock(Rt().m_mutex);
        if (!ctx || !Rt().m_contexts.erase(ctx)) return Done(zrErrorInvalidContext);
    }
    Rt().WaitDevice(ctx->device);
    delete ctx;
    return zrSuccess;
}

_zrError_t zrGetDeviceProperties(zrDeviceProp* prop, int device) {
    _zrError_t r;
    if (Enter("zrGetDeviceProperties", &r)) return r;
    if (!prop) return Done(zrErrorInvalidValue);
    qvsim::QvSimDevice* d = Rt().Device(device);
    if (!d) return Done(zrErrorInvalidDevice);
    std::memset(prop, 0, sizeof *prop);
    std::snprintf(prop->name, sizeof prop->name, "%s", d->die.name.c_str());
    prop->totalGlobalMem = d->die.memoryBytes;
    prop->maxAllocationSize = d->die.maxAllocBytes;
    prop->multiProcessorCount = d->die.computeUnits;
    prop->maxThreadsPerBlock = int(zrhost::c_maxThreadsPerBlock);
    prop->warpSize = 64;
    prop->clockRate = 1800000;
    prop->pciDomainID = d->die.pciDomain;
    prop->pciBusID = d->die.pciBus;
    prop->pciDeviceID = d->die.pciDevice;
    prop->numaNode = d->die.numaNode;
    return zrSuccess;
}

_zrError_t zrDeviceCanAccessPeer(int* canAccess, int device, int peerDevice) {
    _zrError_t r;
    if (Enter("zrDeviceCanAccessPeer", &r)) return r;
    if (!canAccess) return Done(zrErrorInvalidValue);
    if (!Rt().Device(device) || !Rt().Device(peerDevice)) return Done(zrErrorInvalidDevice);
    *canAccess = Rt().Config().peer[size_t(device)][size_t(peerDevice)] ? 1 : 0;
    return zrSuccess;
}

_zrError_t zrMemGetInfo(size_t* freeBytes, size_t* totalBytes) {
    _zrError_t r;
    if (Enter("zrMemGetInfo", &r)) return r;
    if (!freeBytes || !totalBytes) return Done(zrErrorInvalidValue);
    qvsim::QvSimDevice* d = Rt().Device(t_device);
    if (!d) return Done(zrErrorInvalidDevice);
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    *totalBytes = d->arena->Size();
    *freeBytes = std::min<uint64_t>(d->arena->Size() - d->arena->Used(), d->die.reportedFreeCap);
    return zrSuccess;
}

_zrError_t zrDeviceSynchronize(void) {
    _zrError_t r;
    if (Enter("zrDeviceSynchronize", &r)) return r;
    Rt().WaitDevice(t_device);
    return Done(Rt().TakeAsyncError(t_device));
}

_zrError_t zrDeviceReset(void) {
    _zrError_t r;
    if (Enter("zrDeviceReset", &r)) return r;
    if (!Rt().Device(t_device)) return Done(zrErrorInvalidDevice);
    Rt().ResetDevice(t_device);
    return zrSuccess;
}

// Memory.

_zrError_t zrMalloc(void** ptr, size_t bytes) {
    _zrError_t r;
    if (Enter("zrMalloc", &r)) return r;
    if (!ptr) return Done(zrErrorInvalidValue);
    *ptr = nullptr;
    if (bytes == 0) return zrSuccess;
    return Done(Rt().AllocDevice(t_device, bytes, ptr));
}

_zrError_t zrMallocHost(void** ptr, size_t bytes, unsigned int flags) {
    _zrError_t r;
    if (Enter("zrMallocHost", &r)) return r;
    if (!ptr || flags > 0xF) return Done(zrErrorInvalidValue);
    *ptr = nullptr;
    if (bytes == 0) return zrSuccess;
    return Done(Rt().AllocHost(bytes, QvSimMemKind::Pinned, ptr));
}

_zrError_t zrMallocManaged(void** ptr, size_t bytes, unsigned int flags) {
    _zrError_t r;
    if (Enter("zrMallocManaged", &r)) return r;
    if (!ptr || (flags != 1 && flags != 2)) return Done(zrErrorInvalidValue);
    *ptr = nullptr;
    if (bytes == 0) return Done(zrErrorInvalidValue);
    return Done(Rt().AllocHost(bytes, QvSimMemKind::Managed, ptr));
}

_zrError_t zrMallocPitch(void** ptr, size_t* pitch, size_t widthBytes, size_t rows) {
    _zrError_t r;
    if (Enter("zrMallocPitch", &r)) return r;
    if (!ptr || !pitch) return Done(zrErrorInvalidValue);
    *ptr = nullptr;
    uint64_t p = (uint64_t(widthBytes) + c_pitchAlign - 1) / c_pitchAlign * c_pitchAlign;
    if (p < widthBytes || (rows && p > UINT64_MAX / rows)) return Done(zrErrorMemoryAllocation);
    *pitch = size_t(p);
    if (p * rows == 0) return zrSuccess;
    return Done(Rt().AllocDevice(t_device, p * rows, ptr));
}

_zrError_t zrFree(void* ptr) {
    _zrError_t r;
    if (Enter("zrFree", &r)) return r;
    if (!ptr) return zrSuccess;
    return Done(Rt().FreeDevice(ptr));
}

_zrError_t zrFreeHost(void* ptr) {
    _zrError_t r;
    if (Enter("zrFreeHost", &r)) return r;
    if (!ptr) return zrSuccess;
    QvSimLocation at = Rt().Locate(ptr);
    if (at.kind != QvSimMemKind::Pinned || at.start != ptr) return Done(zrErrorInvalidValue);
    return Done(Rt().FreeHost(ptr));
}

// Host-synchronous: returns when the memory is set.
_zrError_t zrMemset(void* ptr, int value, size_t bytes) {
    _zrError_t r;
    if (Enter("zrMemset", &r)) return r;
    if (bytes == 0) return zrSuccess;
    QvSimLocation at = Rt().Locate(ptr);
    if (!DeviceReachable(at) || !Rt().InRange(at, ptr, bytes)) return Done(zrErrorInvalidValue);
    auto* s = Rt().Resolve(nullptr, t_device);
    if (!s) return Done(zrErrorInvalidDevice);
    Rt().Enqueue(s, [ptr, value, bytes, owner = at.device] {
            std::memset(ptr, value, bytes);
            Rt().ApplyStuckBits(owner);
            return zrSuccess;
        }).wait();
    return zrSuccess;
}

// Copies.

_zrError_t zrMemcpy(void* dst, const void* src, size_t bytes, zrMemcpyKind kind) {
    _zrError_t r;
    if (Enter("zrMemcpy", &r)) return r;
    QvCopy plan;
    if (!Rt().Device(t_device)) return Done(zrErrorInvalidDevice);
    if (_zrError_t e = PlanCopy(dst, src, bytes, kind, &plan)) return Done(e);
    // Issued on the current device's default stream, after the earlier work of
    // the devices it reads or writes.
    std::vector<std::shared_future<void>> extra;
    for (int dev : {plan.from, plan.to}) {
        if (dev < 0 || dev == t_device) continue;
        auto* other = Rt().Device(dev)->defaultStream.get();
        std::lock_guard<std::mutex> lock(other->mutex);
        extra.push_back(other->last);
    }
    Rt().Enqueue(Rt().Resolve(nullptr, t_device), CopyWork(plan), std::move(extra)).wait();
    return Done(Rt().TakeAsyncError(t_device));
}

_zrError_t zrMemcpyAsync(void* dst, const void* src, size_t bytes, zrMemcpyKind kind, zrStream_t stream) {
    _zrError_t r;
    if (Enter("zrMemcpyAsync", &r)) return r;
    ZRstream_st* s = Rt().Resolve(stream, t_device);
    if (!s) return Done(zrErrorInvalidResourceHandle);
    QvCopy plan;
    if (_zrError_t e = PlanCopy(dst, src, bytes, kind, &plan)) return Done(e);
    Rt().Enqueue(s, CopyWork(plan));
    return zrSuccess;
}

_zrError_t zrMemcpyHtoD(void* dst, const void* src, size_t bytes) {
    _zrError_t r;
    if (Enter("zrMemcpyHtoD", &r)) return r;
    QvCopy plan;
    if (!Rt().Device(t_device)) return Done(zrErrorInvalidDevice);
    if (_zrError_t e = PlanCopy(dst, src, bytes, zrMemcpyHostToDevice, &plan)) return Done(e);
    Rt().Enqueue(Rt().Resolve(nullptr, t_device), CopyWork(plan)).wait();
    return Done(Rt().TakeAsyncError(t_device));
}

// Streams and events.

_zrError_t zrStreamCreate(zrStream_t* stream) {
    _zrError_t r;
    if (Enter("zrStreamCreate", &r)) return r;
    if (!stream) return Done(zrErrorInvalidValue);
    if (!Rt().Device(t_device)) return Done(zrErrorInvalidDevice);
    *stream = Rt().CreateStream(t_device, true, 0);
    return zrSuccess;
}

_zrError_t zrStreamCreateWithPriority(zrStream_t* stream, unsigned int flags, int priority) {
    _zrError_t r;
    if (Enter("zrStreamCreateWithPriority", &r)) return r;
    if (!stream || flags > zrStreamNonBlocking) return Done(zrErrorInvalidValue);
    if (!Rt().Device(t_device)) return Done(zrErrorInvalidDevice);
    // Priorities run from 0 (lowest) to -1 (highest); others are clamped.
    priority = std::min(0, std::max(-1, priority));
    *stream = Rt().CreateStream(t_device, flags != zrStreamNonBlocking, priority);
    return zrSuccess;
}

_zrError_t zrStreamSynchronize(zrStream_t stream) {
    _zrError_t r;
    if (Enter("zrStreamSynchronize", &r)) return r;
    ZRstream_st* s = Rt().Resolve(stream, t_device);
    if (!s) return Done(zrErrorInvalidResourceHandle);
    std::shared_future<void> last;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        last = s->last;
    }
    last.wait();
    return Done(Rt().TakeAsyncError(s->device));
}

_zrError_t zrStreamDestroy(zrStream_t stream) {
    _zrError_t r;
    if (Enter("zrStreamDestroy", &r)) return r;
    if (!stream || !Rt().IsStream(stream)) return Done(zrErrorInvalidResourceHandle);
    Rt().DestroyStream(stream);
    return zrSuccess;
}

_zrError_t zrEventCreate(zrEvent_t* event) {
    _zrError_t r;
    if (Enter("zrEventCreate", &r)) return r;
    if (!event) return Done(zrErrorInvalidValue);
    auto* e = new ZRevent_st;
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    Rt().m_events.insert(e);
    *event = e;
    return zrSuccess;
}

_zrError_t zrEventRecord(zrEvent_t event, zrStream_t stream) {
    _zrError_t r;
    if (Enter("zrEventRecord", &r)) return r;
    if (!event || !Rt().Live(Rt().m_events, event)) return Done(zrErrorInvalidResourceHandle);
    ZRstream_st* s = Rt().Resolve(stream, t_device);
    if (!s) return Done(zrErrorInvalidResourceHandle);
    auto stamp = std::make_shared<QvSimStamp>();
    auto done = Rt().Enqueue(s, [stamp] {
        stamp->time = QvSimClock::now();
        return zrSuccess;
    });
    std::lock_guard<std::mutex> lock(event->mutex);
    event->recorded = true;
    event->device = s->device;
    event->done = done;
    event->stamp = stamp;
    return zrSuccess;
}

_zrError_t zrEventSynchronize(zrEvent_t event) {
    _zrError_t r;
    if (Enter("zrEventSynchronize", &r)) return r;
    if (!event || !Rt().Live(Rt().m_events, event)) return Done(zrErrorInvalidResourceHandle);
    std::shared_future<void> done;
    int device;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        if (!event->recorded) return zrSuccess;
        done = event->done;
        device = event->device;
    }
    done.wait();
    return Done(Rt().TakeAsyncError(device));
}

// Done (0) also for an event that was never recorded.
_zrError_t zrEventQuery(zrEvent_t event) {
    _zrError_t r;
    if (Enter("zrEventQuery", &r)) return r;
    if (!event || !Rt().Live(Rt().m_events, event)) return Done(zrErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(event->mutex);
    if (!event->recorded) return zrSuccess;
    bool ready = event->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return ready ? zrSuccess : zrErrorNotReady;  // a state, not an error: the last error stays
}

_zrError_t zrEventElapsedTime(float* ms, zrEvent_t start, zrEvent_t stop) {
    _zrError_t r;
    if (Enter("zrEventElapsedTime", &r)) return r;
    if (!ms) return Done(zrErrorInvalidValue);
    if (!start || !stop || !Rt().Live(Rt().m_events, start) || !Rt().Live(Rt().m_events, stop)) {
        return Done(zrErrorInvalidResourceHandle);
    }
    QvSimClock::time_point t[2];
    zrEvent_t both[2] = {start, stop};
    for (int i = 0; i < 2; ++i) {
        std::lock_guard<std::mutex> lock(both[i]->mutex);
        if (!both[i]->recorded) return Done(zrErrorInvalidResourceHandle);
        if (both[i]->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return zrErrorNotReady;
        }
        t[i] = both[i]->stamp->time;
    }
    *ms = std::chrono::duration<float, std::milli>(t[1] - t[0]).count();
    return zrSuccess;
}

_zrError_t zrEventDestroy(zrEvent_t event) {
    _zrError_t r;
    if (Enter("zrEventDestroy", &r)) return r;
    {
        std::lock_guard<std::mutex> lock(Rt().m_mutex);
        if (!event || !Rt().m_events.erase(event)) return Done(zrErrorInvalidResourceHandle);
    }
    delete event;  // a queued record keeps its own stamp
    return zrSuccess;
}

// Modules and kernels.

_zrError_t zrModuleLoadData(ZRmodule* module, const void* image) {
    _zrError_t r;
    if (Enter("zrModuleLoadData", &r)) return r;
    if (!module || !image) return Done(zrErrorInvalidValue);
    const auto* bytes = static_cast<const unsigned char*>(image);
    uint32_t magic, offset, size;
    std::memcpy(&magic, bytes, 4);
    if (magic != zrhost::c_wrapperMagic) return Done(zrErrorInvalidImage);
    std::memcpy(&offset, bytes + 8, 4);
    std::memcpy(&size, bytes + 12, 4);
    // Only the address is given: trust no offset or size that a wrapper of ours would not have.
    if (offset < zrhost::c_wrapperHeaderBytes || offset > c_maxWrapperOffset) return Done(zrErrorInvalidImage);
    size = std::min(size, c_maxHostPayload);
    const auto* payload = reinterpret_cast<const char*>(bytes + offset);
    if (size < sizeof zrhost::c_payloadTag ||
        std::memcmp(payload, zrhost::c_payloadTag, sizeof zrhost::c_payloadTag) != 0) {
        return Done(zrErrorNoBinaryForDevice);  // real bitcode: nothing the host can run
    }
    std::string name(payload + sizeof zrhost::c_payloadTag,
                     strnlen(payload + sizeof zrhost::c_payloadTag, size - sizeof zrhost::c_payloadTag));
    const zrhost::ModuleInfo* info = nullptr;
    {
        auto& reg = Registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto it = reg.modules.find(name);
        if (it != reg.modules.end()) info = it->second;
    }
    if (!info) return Done(zrErrorInvalidImage);
    auto* m = new ZRmod_st{info, {}};
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    Rt().m_modules.insert(m);
    *module = m;
    return zrSuccess;
}

_zrError_t zrModuleGetFunction(ZRfunction* function, ZRmodule module, const char* name) {
    _zrError_t r;
    if (Enter("zrModuleGetFunction", &r)) return r;
    if (!function || !name) return Done(zrErrorInvalidValue);
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    if (!module || !Rt().m_modules.count(module)) return Done(zrErrorInvalidResourceHandle);
    for (auto& f : module->functions) {
        if (std::strcmp(f->kernel->name, name) == 0) {
            *function = f.get();
            return zrSuccess;
        }
    }
    for (unsigned i = 0; i < module->info->kernelCount; ++i) {
        const auto& k = module->info->kernels[i];
        if (std::strcmp(k.name, name) != 0) continue;
        module->functions.push_back(std::make_unique<ZRfunc_st>(ZRfunc_st{&k, module}));
        Rt().m_functions.insert(module->functions.back().get());
        *function = module->functions.back().get();
        return zrSuccess;
    }
    return Done(zrErrorNotFound);
}

_zrError_t zrModuleUnload(ZRmodule module) {
    _zrError_t r;
    if (Enter("zrModuleUnload", &r)) return r;
    {
        std::lock_guard<std::mutex> lock(Rt().m_mutex);
        if (!module || !Rt().m_modules.erase(module)) return Done(zrErrorInvalidResourceHandle);
        for (auto& f : module->functions) Rt().m_functions.erase(f.get());
    }
    delete module;  // queued launches hold the kernel table, which lives in the executable
    return zrSuccess;
}

_zrError_t zrModuleLaunchKernel(ZRfunction function, unsigned int gridX, unsigned int gridY, unsigned int gridZ,
                                unsigned int blockX, unsigned int blockY, unsigned int blockZ,
                                unsigned int sharedMemBytes, zrStream_t stream, void** kernelParams,
                                void** extra) {
    _zrError_t r;
    if (Enter("zrModuleLaunchKernel", &r)) return r;
    if (!function || !Rt().Live(Rt().m_functions, function)) return Done(zrErrorInvalidResourceHandle);
    const zrhost::KernelInfo* k = function->kernel;
    if (extra || (k->argCount && !kernelParams)) return Done(zrErrorInvalidValue);
    uint64_t threads = uint64_t(blockX) * blockY * blockZ;
    if (!gridX || !gridY || !gridZ || !threads || threads > zrhost::c_maxThreadsPerBlock ||
        sharedMemBytes > 64 * 1024) {
        return Done(zrErrorInvalidConfiguration);
    }
    // A device's limits per dimension; they also keep the block count finite.
    if (gridX > c_maxGridX || gridY > c_maxGridYZ || gridZ > c_maxGridYZ || blockZ > c_maxBlockZ) {
        return Done(zrErrorInvalidConfiguration);
    }
    ZRstream_st* s = Rt().Resolve(stream, t_device);
    if (!s) return Done(zrErrorInvalidResourceHandle);
    QvLaunch l;
    l.kernel = k;
    l.grid = {gridX, gridY, gridZ};
    l.block = {blockX, blockY, blockZ};
    l.device = s->device;
    l.atomics = Rt().Device(s->device)->die.atomics;
    uint64_t blocks = 0;
    if (__builtin_mul_overflow(uint64_t(gridX) * gridY, uint64_t(gridZ), &blocks)) {
        return Done(zrErrorInvalidConfiguration);
    }
    l.blocksToRun = blocks;
    if (Rt().IsHeavy(k->name)) {
        l.blocksToRun = std::max<uint64_t>(1, uint64_t(double(blocks) * Rt().Config().workScale + 0.999999));
        l.blocksToRun = std::min(l.blocksToRun, blocks);
    }
    for (unsigned i = 0; i < k->argCount; ++i) {
        if (!kernelParams[i]) return Done(zrErrorInvalidValue);
        size_t at = (l.argBytes.size() + 7) / 8 * 8;
        l.argBytes.resize(at + k->argBytes[i]);
        std::memcpy(l.argBytes.data() + at, kernelParams[i], k->argBytes[i]);
        l.argOffsets.push_back(at);
        if (!k->argIsPointer[i]) continue;
        void* p;
        std::memcpy(&p, kernelParams[i], sizeof p);
        QvSimLocation loc = Rt().Locate(p);
        if (loc.kind != QvSimMemKind::Device || loc.device == l.device) continue;
        if (!Rt().Config().peer[size_t(l.device)][size_t(loc.device)]) return Done(zrErrorPeerAccessNotEnabled);
        l.peerBytes.emplace_back(loc.device, loc.bytes - uint64_t(static_cast<char*>(p) - loc.start));
    }
    Rt().Enqueue(s, [l = std::move(l)] { return RunLaunch(l); });
    return zrSuccess;
}

// Errors.

_zrError_t zrGetLastError(void) {
    _zrError_t e = t_lastError;
    t_lastError = zrSuccess;
    return e;
}

const char* zrGetErrorString(_zrError_t error) {
    switch (error) {
    case zrSuccess: return "no error";
    case zrErrorInvalidValue: return "invalid argument";
    case zrErrorMemoryAllocation: return "out of memory";
    case zrErrorInitializationError: return "initialization error";
    case zrErrorInvalidDevice: return "invalid device ordinal";
    case zrErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case zrErrorInvalidConfiguration: return "invalid configuration argument";
    case zrErrorInvalidResourceHandle: return "invalid resource handle";
    case zrErrorInvalidContext: return "invalid device context";
    case zrErrorNotReady: return "device not ready";
    case zrErrorInvalidImage: return "device kernel image is invalid";
    case zrErrorNoBinaryForDevice: return "no kernel image is available for execution on the device";
    case zrErrorNotFound: return "named symbol not found";
    case zrErrorPeerAccessNotEnabled: return "peer access is not enabled";
    case zrErrorIllegalAddress: return "an illegal memory access was encountered";
    case zrErrorLaunchFailure: return "unspecified launch failure";
    case zrErrorNotSupported: return "operation not supported";
    case zrErrorUnknown: return "unknown error";
    }
    return "unrecognized error code";
}

_zrError_t zrRuntimeGetFullVersion(int* version, int* patch, int* build) {
    if (!version || !patch || !build) return zrErrorInvalidValue;
    *version = 2410;  // 2.41
    *patch = 0;
    *build = 1;
    return zrSuccess;
}

// Extensions.

_zrError_t zrsimReload(void) { return Rt().Reload(); }

int zrsimInjectedError(const char* function, int* async) {
    if (Rt().Started() != zrSuccess) return zrErrorInitializationError;
    bool a = false;
    int e = Rt().Injected(function, &a);
    if (async) *async = a ? 1 : 0;
    return e;
}

void zrsimSetAsyncError(_zrError_t err) {
    if (qvsim::QvSimDevice* d = Rt().Device(t_device)) {
        int none = 0;
        d->asyncError.compare_exchange_strong(none, int(err));
    }
}

double zrsimBlasWorkScale(void) {
    if (Rt().Started() != zrSuccess) return 1.0;
    return Rt().Config().scaleBlas ? Rt().Config().workScale : 1.0;
}

_zrError_t zrsimEnqueueHostWork(zrStream_t stream, int (*work)(void*), void* user) {
    if (_zrError_t e = Rt().Started()) return e;
    ZRstream_st* s = Rt().Resolve(stream, t_device);
    if (!s || !work) return zrErrorInvalidResourceHandle;
    Rt().Enqueue(s, [work, user] { return _zrError_t(work(user)); });
    return zrSuccess;
}

_zrError_t zrsimCheckDeviceRange(const void* ptr, size_t bytes) {
    if (_zrError_t e = Rt().Started()) return e;
    QvSimLocation at = Rt().Locate(ptr);
    if (!DeviceReachable(at) || !Rt().InRange(at, ptr, bytes)) return zrErrorInvalidValue;
    if (OnDevice(at) && at.device != t_device &&
        (!Rt().Device(t_device) || !Rt().Config().peer[size_t(t_device)][size_t(at.device)])) {
        return zrErrorPeerAccessNotEnabled;
    }
    return zrSuccess;
}

int zrsimCurrentDevice(void) { return t_device; }

}  // extern "C"
