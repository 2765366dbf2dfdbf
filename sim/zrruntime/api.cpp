// The stand-in's device, memory, copy and error calls, and the frame every
// call goes through (api_call.h).
#include <cstring>
#include <utility>

#include "sim/zrruntime/api_call.h"
#include "sim/zrruntime/pool.h"
#include "sim/zrruntime/zrsim.h"

namespace qvsim {
namespace {

// The calling thread's last error: only Done sets it to a failure, and TakeLastError resets it to
// zrSuccess, so threads never see each other's errors.
thread_local _zrError_t t_lastError = zrSuccess;
// Each thread starts on device 0; zrSetDevice, zrCtxCreate and zrCtxSetCurrent change it for the
// calling thread only.
thread_local int t_device = 0;

}  // namespace

// Returned by reference so that callers can assign through it, as in CurrentDevice() = device.
int& CurrentDevice() { return t_device; }

// Reads and clears in one step, so a second call straight after returns zrSuccess.
_zrError_t TakeLastError() { return std::exchange(t_lastError, zrSuccess); }

// zrSuccess never overwrites a recorded failure, so the last error lasts until it is taken.
_zrError_t Done(_zrError_t e) {
    if (e != zrSuccess) t_lastError = e;
    return e;
}

bool Enter(const char* function, _zrError_t* result, int device, const char* kernel) {
    // A failed start ends every call with that error, recorded as the last error.
    if (_zrError_t e = Rt().Started()) {
        *result = Done(e);
        return true;
    }
    bool async = false;
    // Injected gives 0 when the knob leaves this call alone, otherwise the error code to report,
    // and sets async to choose whether it shows now or later.
    int e = Rt().Injected(function, device, kernel, &async);
    if (e == 0) return false;
    // An async injected error is parked on the calling thread's current device, not on device, and
    // the call itself reports success; it surfaces when a later call takes the device's async
    // error.
    if (async) {
        zrsimSetAsyncError(_zrError_t(e));
        *result = zrSuccess;
    } else {
        *result = Done(_zrError_t(e));
    }
    return true;
}

}  // namespace qvsim

namespace {

// Row pitch unit for zrMallocPitch: a 700-byte row gets a 1024-byte pitch.
constexpr uint64_t c_pitchAlign = 512;
// Copies below 8 MiB are a single memmove on the calling thread.
constexpr uint64_t c_parallelCopyBytes = 8ull << 20;
// A 9 MiB copy splits into 5 pieces of 2 MiB, the last holding 1 MiB.
constexpr uint64_t c_copyPiece = 2ull << 20;

// Copies in pieces on the worker pool; large copies use every core.
void ParallelCopy(void* dst, const void* src, uint64_t bytes) {
    if (bytes < c_parallelCopyBytes || dst == src) {
        std::memmove(dst, src, bytes);
        return;
    }
    auto* d = static_cast<char*>(dst);
    auto* s = static_cast<const char*>(src);
    // The two byte ranges intersect; copying pieces in parallel could read bytes another piece has
    // already overwritten.
    if (d < s + bytes && s < d + bytes) {  // overlapping: one ordered move
        std::memmove(dst, src, bytes);
        return;
    }
    // Ceiling division, so a partial last piece still counts.
    uint64_t pieces = (bytes + c_copyPiece - 1) / c_copyPiece;
    qvsim::QvSimPool::Instance().ParallelFor(pieces, 1, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            // n clamps the last piece to the bytes left past off.
            uint64_t off = i * c_copyPiece, n = std::min(c_copyPiece, bytes - off);
            std::memcpy(d + off, s + off, n);
        }
    });
}

// Only plain device memory; managed memory is reachable by a device but does not count here.
bool OnDevice(const QvSimLocation& at) { return at.kind == QvSimMemKind::Device; }

// A checked copy, ready to queue; from and to are the devices whose memory is read and written, -1
// for host memory, managed memory included.
struct QvCopy {
    void* dst;
    const void* src;
    uint64_t bytes;
    int from, to;  // link ends, -1 = host
};

// Checks the kind against the pointers and the device ranges against their allocations.
_zrError_t PlanCopy(void* dst, const void* src, size_t bytes, zrMemcpyKind kind, QvCopy* plan) {
    // A zero-byte copy succeeds before any check, even with null pointers or a bad kind.
    if (bytes == 0) {
        *plan = {dst, src, 0, -1, -1};
        return zrSuccess;
    }
    if (!dst || !src) return zrErrorInvalidValue;
    QvSimLocation d = Rt().Locate(dst), s = Rt().Locate(src);
    // The default kind comes from where the pointers live, managed memory counting as device side.
    if (kind == zrMemcpyDefault) {
        kind = DeviceReachable(s) ? (DeviceReachable(d) ? zrMemcpyDeviceToDevice : zrMemcpyDeviceToHost)
                                  : (DeviceReachable(d) ? zrMemcpyHostToDevice : zrMemcpyHostToHost);
    }
    bool srcDev = kind == zrMemcpyDeviceToHost || kind == zrMemcpyDeviceToDevice;
    bool dstDev = kind == zrMemcpyHostToDevice || kind == zrMemcpyDeviceToDevice;
    // An out-of-range kind leaves srcDev and dstDev false, so it is rejected here before those
    // flags are used.
    if (int(kind) < 0 || int(kind) > int(zrMemcpyDefault)) return zrErrorInvalidMemcpyDirection;
    // A device-side end must be device or managed memory and a host-side end must not be plain
    // device memory, so managed memory passes either way.
    if ((srcDev && !DeviceReachable(s)) || (!srcDev && OnDevice(s))) return zrErrorInvalidMemcpyDirection;
    if ((dstDev && !DeviceReachable(d)) || (!dstDev && OnDevice(d))) return zrErrorInvalidMemcpyDirection;
    // Device-reachable ends must also pass InRange for the full byte count.
    if (DeviceReachable(s) && !Rt().InRange(s, src, bytes)) return zrErrorInvalidValue;
    if (DeviceReachable(d) && !Rt().InRange(d, dst, bytes)) return zrErrorInvalidValue;
    *plan = {dst, src, bytes, OnDevice(s) ? s.device : -1, OnDevice(d) ? d.device : -1};
    return zrSuccess;
}

// The plan is captured by value, so the queued work does not depend on the caller's plan, which an
// async caller has already left.
std::function<_zrError_t()> CopyWork(const QvCopy& c) {
    return [c] {
        auto start = QvSimClock::now();
        {
            // The memory-use scope covers both ends only while bytes move and closes before stuck
            // bits are applied.
            qvsim::QvSimMemoryUse use(Rt(), {c.from, c.to});
            ParallelCopy(c.dst, c.src, c.bytes);
        }
        Rt().ApplyStuckBits(c.to);  // the queue's own device gets its turn after the work
        // Transfers between different ends are paced by Throttle, given the start time and size;
        // copies within one end are not.
        if (c.from != c.to) Rt().Throttle(c.from, c.to, c.bytes, start);
        return zrSuccess;
    };
}

}  // namespace

extern "C" {

// Devices and contexts.

_zrError_t zrGetDeviceCount(int* count) {
    _zrError_t r;
    // Each entry point opens this way: when Enter returns true, r already holds the result and any
    // failure is already recorded, so it is returned as is.
    if (Enter("zrGetDeviceCount", &r)) return r;
    if (!count) return Done(zrErrorInvalidValue);
    *count = Rt().DeviceCount();
    return zrSuccess;
}

_zrError_t zrSetDevice(int device) {
    _zrError_t r;
    if (Enter("zrSetDevice", &r, device)) return r;
    // Device gives null for an unknown ordinal.
    if (!Rt().Device(device)) return Done(zrErrorInvalidDevice);
    CurrentDevice() = device;
    return zrSuccess;
}

_zrError_t zrDeviceGet(ZRdevice* device, int ordinal) {
    _zrError_t r;
    if (Enter("zrDeviceGet", &r, ordinal)) return r;
    if (!device) return Done(zrErrorInvalidValue);
    if (!Rt().Device(ordinal)) return Done(zrErrorInvalidDevice);
    *device = ordinal;
    return zrSuccess;
}

_zrError_t zrCtxCreate(ZRcontext* ctx, unsigned int flags, ZRdevice device) {
    _zrError_t r;
    if (Enter("zrCtxCreate", &r, device)) return r;
    if (!ctx || flags != 0) return Done(zrErrorInvalidValue);
    if (!Rt().Device(device)) return Done(zrErrorInvalidDevice);
    // Contexts live in m_contexts under the runtime mutex, so Live and Forget can reject handles
    // that were never created or are already destroyed.
    auto* c = new ZRctx_st{device};
    {
        std::lock_guard<std::mutex> lock(Rt().m_mutex);
        Rt().m_contexts.insert(c);
    }
    CurrentDevice() = device;  // a new context becomes current
    *ctx = c;
    return zrSuccess;
}

_zrError_t zrCtxSetCurrent(ZRcontext ctx) {
    _zrError_t r;
    if (Enter("zrCtxSetCurrent", &r)) return r;
    // A null context is accepted and leaves the current device as it is.
    if (!ctx) return zrSuccess;
    if (!Rt().Live(Rt().m_contexts, ctx)) return Done(zrErrorInvalidContext);
    CurrentDevice() = ctx->device;
    return zrSuccess;
}

_zrError_t zrCtxDestroy(ZRcontext ctx) {
    _zrError_t r;
    if (Enter("zrCtxDestroy", &r)) return r;
    // A handle that Forget does not find fails here, before any wait or delete; the device's work
    // is drained before the context is freed.
    if (!ctx || !Rt().Forget(Rt().m_contexts, ctx)) return Done(zrErrorInvalidContext);
    Rt().WaitDevice(ctx->device);
    delete ctx;
    return zrSuccess;
}

_zrError_t zrGetDeviceProperties(zrDeviceProp* prop, int device) {
    _zrError_t r;
    if (Enter("zrGetDeviceProperties", &r, device)) return r;
    if (!prop) return Done(zrErrorInvalidValue);
    qvsim::QvSimDevice* d = Rt().Device(device);
    if (!d) return Done(zrErrorInvalidDevice);
    // Fields not set below read as zero.
    std::memset(prop, 0, sizeof *prop);
    std::snprintf(prop->name, sizeof prop->name, "%s", d->die.name.c_str());
    prop->totalGlobalMem = d->die.memoryBytes;
    prop->maxAllocationSize = d->die.maxAllocBytes;
    prop->multiProcessorCount = d->die.computeUnits;
    prop->maxThreadsPerBlock = int(zrhost::c_maxThreadsPerBlock);
    // The warp size and clock rate are fixed, the same for every die.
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
    if (Enter("zrDeviceCanAccessPeer", &r, device)) return r;
    if (!canAccess) return Done(zrErrorInvalidValue);
    if (!Rt().Device(device) || !Rt().Device(peerDevice)) return Done(zrErrorInvalidDevice);
    *canAccess = Rt().Config().peer[size_t(device)][size_t(peerDevice)] ? 1 : 0;
    return zrSuccess;
}

_zrError_t zrMemGetInfo(size_t* freeBytes, size_t* totalBytes) {
    _zrError_t r;
    if (Enter("zrMemGetInfo", &r)) return r;
    if (!freeBytes || !totalBytes) return Done(zrErrorInvalidValue);
    qvsim::QvSimDevice* d = Rt().Device(CurrentDevice());
    if (!d) return Done(zrErrorInvalidDevice);
    // The lock keeps Used consistent with allocations made on other threads.
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    *totalBytes = d->arena->Size();
    *freeBytes = std::min<uint64_t>(d->arena->Size() - d->arena->Used(), d->die.reportedFreeCap);
    return zrSuccess;
}

_zrError_t zrDeviceSynchronize(void) {
    _zrError_t r;
    if (Enter("zrDeviceSynchronize", &r)) return r;
    Rt().WaitDevice(CurrentDevice());
    // The device's queued work drains first, then any parked async error is taken and recorded.
    return Done(Rt().TakeAsyncError(CurrentDevice()));
}

_zrError_t zrDeviceReset(void) {
    _zrError_t r;
    if (Enter("zrDeviceReset", &r)) return r;
    if (!Rt().Device(CurrentDevice())) return Done(zrErrorInvalidDevice);
    Rt().ResetDevice(CurrentDevice());
    return zrSuccess;
}

// Memory.

_zrError_t zrMalloc(void** ptr, size_t bytes) {
    _zrError_t r;
    if (Enter("zrMalloc", &r)) return r;
    if (!ptr) return Done(zrErrorInvalidValue);
    *ptr = nullptr;
    // A zero-byte request succeeds with a null pointer.
    if (bytes == 0) return zrSuccess;
    return Done(Rt().AllocDevice(CurrentDevice(), bytes, ptr));
}

_zrError_t zrMallocHost(void** ptr, size_t bytes, unsigned int flags) {
    _zrError_t r;
    if (Enter("zrMallocHost", &r)) return r;
    // Flags up to 0xF are accepted and otherwise ignored.
    if (!ptr || flags > 0xF) return Done(zrErrorInvalidValue);
    *ptr = nullptr;
    if (bytes == 0) return zrSuccess;
    return Done(Rt().AllocHost(bytes, QvSimMemKind::Pinned, ptr));
}

_zrError_t zrMallocManaged(void** ptr, size_t bytes, unsigned int flags) {
    _zrError_t r;
    if (Enter("zrMallocManaged", &r)) return r;
    // Managed memory needs flags 1 or 2, and, unlike zrMalloc, zero bytes is an error.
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
    // The width rounds up to a multiple of 512: 1 gives 512, 512 stays 512, 0 gives 0.
    uint64_t p = (uint64_t(widthBytes) + c_pitchAlign - 1) / c_pitchAlign * c_pitchAlign;
    // The first test catches rounding that wraps past UINT64_MAX, the second a pitch times rows
    // that would overflow.
    if (p < widthBytes || (rows && p > UINT64_MAX / rows)) return Done(zrErrorMemoryAllocation);
    *pitch = size_t(p);
    // A zero width or zero rows still reports the pitch and leaves ptr null.
    if (p * rows == 0) return zrSuccess;
    return Done(Rt().AllocDevice(CurrentDevice(), p * rows, ptr));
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
    // Only the exact start of a pinned allocation may be freed here.
    if (at.kind != QvSimMemKind::Pinned || at.start != ptr) return Done(zrErrorInvalidValue);
    return Done(Rt().FreeHost(ptr));
}

// Host-synchronous: returns when the memory is set. Pinned memory is accepted
// too, as a device runtime accepts it.
_zrError_t zrMemset(void* ptr, int value, size_t bytes) {
    _zrError_t r;
    if (Enter("zrMemset", &r)) return r;
    if (bytes == 0) return zrSuccess;
    QvSimLocation at = Rt().Locate(ptr);
    const bool reachable = DeviceReachable(at) || at.kind == QvSimMemKind::Pinned;
    if (!reachable || !Rt().InRange(at, ptr, bytes)) return Done(zrErrorInvalidValue);
    // A null stream resolves to the device's default stream; no stream means the current device is
    // invalid.
    auto* s = Rt().Resolve(nullptr, CurrentDevice());
    if (!s) return Done(zrErrorInvalidDevice);
    // Queued on the default stream so that it follows earlier work, then waited on so that the
    // call returns with memory set.
    Rt().Enqueue(s, [ptr, value, bytes, owner = at.device] {
            {
                qvsim::QvSimMemoryUse use(Rt(), {owner});
                std::memset(ptr, value, bytes);
            }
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
    if (!Rt().Device(CurrentDevice())) return Done(zrErrorInvalidDevice);
    if (_zrError_t e = PlanCopy(dst, src, bytes, kind, &plan)) return Done(e);
    // Issued on the current device's default stream, after the earlier work of
    // the devices it reads or writes.
    std::vector<std::shared_future<void>> extra;
    // For each other device the copy touches, the copy also waits for the last work queued on that
    // device's default stream, read under its mutex.
    for (int dev : {plan.from, plan.to}) {
        if (dev < 0 || dev == CurrentDevice()) continue;
        auto* other = Rt().Device(dev)->defaultStream.get();
        std::lock_guard<std::mutex> lock(other->mutex);
        extra.push_back(other->last);
    }
    // The call blocks until the copy ends, then reports any async error on the current device.
    Rt().Enqueue(Rt().Resolve(nullptr, CurrentDevice()), CopyWork(plan), std::move(extra)).wait();
    return Done(Rt().TakeAsyncError(CurrentDevice()));
}

_zrError_t zrMemcpyAsync(void* dst, const void* src, size_t bytes, zrMemcpyKind kind, zrStream_t stream) {
    _zrError_t r;
    if (Enter("zrMemcpyAsync", &r)) return r;
    // An unknown stream fails before the copy is checked.
    ZRstream_st* s = Rt().Resolve(stream, CurrentDevice());
    if (!s) return Done(zrErrorInvalidResourceHandle);
    QvCopy plan;
    if (_zrError_t e = PlanCopy(dst, src, bytes, kind, &plan)) return Done(e);
    Rt().Enqueue(s, CopyWork(plan));
    // Success means only that the copy was checked and queued; later failures show as the device's
    // async error.
    return zrSuccess;
}

_zrError_t zrMemcpyHtoD(void* dst, const void* src, size_t bytes) {
    _zrError_t r;
    if (Enter("zrMemcpyHtoD", &r)) return r;
    QvCopy plan;
    if (!Rt().Device(CurrentDevice())) return Done(zrErrorInvalidDevice);
    if (_zrError_t e = PlanCopy(dst, src, bytes, zrMemcpyHostToDevice, &plan)) return Done(e);
    // The direction is fixed to host to device, and PlanCopy rejects pointers that do not match
    // it.
    Rt().Enqueue(Rt().Resolve(nullptr, CurrentDevice()), CopyWork(plan)).wait();
    return Done(Rt().TakeAsyncError(CurrentDevice()));
}

// Errors.

_zrError_t zrGetLastError(void) { return qvsim::TakeLastError(); }

// Codes without a case fall through to a generic string.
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
    // No Enter here: this call does not start the runtime or record a last error.
    if (!version || !patch || !build) return zrErrorInvalidValue;
    *version = 2410;  // 2.41
    *patch = 0;
    *build = 1;
    return zrSuccess;
}

// Extensions.

_zrError_t zrsimReload(void) { return Rt().Reload(); }

int zrsimInjectedError(const char* function, int* async) {
    // Any start failure is reported as zrErrorInitializationError.
    if (Rt().Started() != zrSuccess) return zrErrorInitializationError;
    bool a = false;
    int e = Rt().Injected(function, CurrentDevice(), nullptr, &a);
    if (async) *async = a ? 1 : 0;
    return e;
}

void zrsimSetAsyncError(_zrError_t err) {
    if (qvsim::QvSimDevice* d = Rt().Device(CurrentDevice())) {
        int none = 0;
        // Swapping only from 0 keeps the first async error; later ones are dropped until it is
        // taken.
        d->asyncError.compare_exchange_strong(none, int(err));
    }
}

double zrsimBlasWorkScale(void) {
    if (Rt().Started() != zrSuccess) return 1.0;
    // Work scales only when the configuration enables it for BLAS.
    return Rt().Config().scaleBlas ? Rt().Config().workScale : 1.0;
}

_zrError_t zrsimEnqueueHostWork(zrStream_t stream, int (*work)(void*), void* user) {
    // These calls skip Enter and Done: they are never picked by the failing-call knob, and their
    // errors are returned without being recorded as the last error.
    if (_zrError_t e = Rt().Started()) return e;
    ZRstream_st* s = Rt().Resolve(stream, CurrentDevice());
    if (!s || !work) return zrErrorInvalidResourceHandle;
    // The callback's int result becomes the queued work's error code.
    Rt().Enqueue(s, [work, user, device = s->device] {
        qvsim::QvSimMemoryUse use(Rt(), {device});  // the BLAS stand-in's products write device memory
        return _zrError_t(work(user));
    });
    return zrSuccess;
}

_zrError_t zrsimCheckDeviceRange(const void* ptr, size_t bytes) {
    if (_zrError_t e = Rt().Started()) return e;
    QvSimLocation at = Rt().Locate(ptr);
    if (!DeviceReachable(at) || !Rt().InRange(at, ptr, bytes)) return zrErrorInvalidValue;
    // Memory on another device also needs a peer entry from the current device to its owner;
    // managed memory skips this test because OnDevice is false for it.
    if (OnDevice(at) && at.device != CurrentDevice() &&
        (!Rt().Device(CurrentDevice()) || !Rt().Config().peer[size_t(CurrentDevice())][size_t(at.device)])) {
        return zrErrorPeerAccessNotEnabled;
    }
    return zrSuccess;
}

int zrsimCurrentDevice(void) { return CurrentDevice(); }

}  // extern "C"
