// The stand-in's streams, events, modules and kernel launches: host module
// images resolve against the kernels that registered themselves, and a
// launch runs its blocks on the worker pool in its stream's order.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "sim/zrruntime/api_call.h"
#include "sim/zrruntime/pool.h"
#include "sim/zrruntime/zrsim.h"

namespace {

// This is the largest payload offset accepted from an image header. Together with c_maxHostPayload
// it bounds how far past the image address zrModuleLoadData reads.
constexpr uint32_t c_maxWrapperOffset = 4096;
constexpr uint32_t c_maxHostPayload = 256;
// These per-dimension grid and block limits are checked in zrModuleLaunchKernel.
constexpr unsigned c_maxGridX = 0x7FFFFFFF;
constexpr unsigned c_maxGridYZ = 65535;
constexpr unsigned c_maxBlockZ = 64;

// Holds modules registered by name through zrHostRegisterModule; zrModuleLoadData resolves images
// against this map under the mutex.
struct QvRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, const zrhost::ModuleInfo*> modules;
};

QvRegistry& Registry() {
    // The registry is allocated on first use and never destroyed, so it stays usable by calls made
    // during static destruction.
    static QvRegistry* r = new QvRegistry;
    return *r;
}

// One kernel launch: the kernel, its geometry and the argument values copied at launch.
struct QvLaunch {
    // module is the module name used for scale and stuck-bit matching. blocksToRun is below the
    // grid's block count when a kernel scale applies.
    const zrhost::KernelInfo* kernel;
    const char* module;
    zrhost::Dim3 grid, block;
    int device;
    zrhost::AtomicMode atomics;
    uint64_t blocksToRun;
    // Argument values are copied into one buffer at 8-byte-aligned offsets, so the queued launch
    // does not read caller memory after zrModuleLaunchKernel returns.
    std::vector<unsigned char> argBytes;
    std::vector<size_t> argOffsets;
    std::vector<std::pair<int, uint64_t>> peerBytes;  // owner device, bytes reachable from the pointer
};

// The words a NonAtomic launch has touched, as they were at first touch.
struct QvFirstValues {
    std::mutex mutex;
    std::map<void*, uint64_t> values;
    // This callback is handed to every block. The first call for an address records its current 4-
    // or 8-byte value under the lock, and later calls return that recorded value, so all blocks
    // see the same starting word; any other width records 0.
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

// Runs when the stream reaches the launch. It rebuilds the void* argument array over the copied
// bytes and rejects any pointer argument that is null or not held by an allocation. It then
// spreads the blocks over the pool, and finally applies stuck bits and Throttle for each peer die.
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
    // The start time is taken before the blocks run and is passed to Throttle along with each
    // peer's byte count.
    auto start = QvSimClock::now();
    QvFirstValues first;
    // Block index i maps to x = i mod gx, y = (i / gx) mod gy and z = i / (gx·gy); with a 4×3
    // grid, i = 13 gives (1, 0, 1). When a scale cuts blocksToRun, only the lowest indices run.
    const uint64_t gx = l.grid.x, gy = l.grid.y;
    const size_t workers = qvsim::QvSimPool::Instance().Workers() + 1;
    // Small pieces, so that a worker that other work holds back leaves little undone.
    size_t grain = std::max<size_t>(1, size_t(l.blocksToRun / (workers * 32)));
    // The launching die and every peer die that a pointer argument reaches are held in use while
    // the blocks run.
    std::vector<int> dies{l.device};
    for (const auto& [owner, bytes] : l.peerBytes) dies.push_back(owner);
    std::optional<qvsim::QvSimMemoryUse> use(std::in_place, Rt(), std::move(dies));
    qvsim::QvSimPool::Instance().ParallelFor(size_t(l.blocksToRun), grain, [&](size_t b, size_t e) {
        // Shared memory and the atomic cache are allocated once per pool piece, and the shared
        // bytes are zeroed before each block so no block sees another's data.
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
    use.reset();  // the refresh waits for every use of the memory
    // Stuck bits are applied after all blocks finish, on the launching die and each peer die
    // touched, matched by kernel and module name.
    Rt().ApplyStuckBits(l.device, l.kernel->name, l.module);
    for (const auto& [owner, bytes] : l.peerBytes) Rt().ApplyStuckBits(owner, l.kernel->name, l.module);
    for (const auto& [owner, bytes] : l.peerBytes) Rt().Throttle(l.device, owner, bytes, start);
    return zrSuccess;
}

}  // namespace

extern "C" {

// A second module with a name already present is ignored and the first entry stays; the call
// always returns 0.
int zrHostRegisterModule(const zrhost::ModuleInfo* module) {
    auto& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.modules.emplace(module->name, module);
    return 0;
}

// Streams and events.

_zrError_t zrStreamCreate(zrStream_t* stream) {
    _zrError_t r;
    // When Enter returns true the call ends at once with the result it left in r; error paths
    // below return through Done.
    if (Enter("zrStreamCreate", &r)) return r;
    if (!stream) return Done(zrErrorInvalidValue);
    if (!Rt().Device(CurrentDevice())) return Done(zrErrorInvalidDevice);
    *stream = Rt().CreateStream(CurrentDevice(), true, 0);
    return zrSuccess;
}

_zrError_t zrStreamCreateWithPriority(zrStream_t* stream, unsigned int flags, int priority) {
    _zrError_t r;
    if (Enter("zrStreamCreateWithPriority", &r)) return r;
    // Flags above zrStreamNonBlocking are refused; the stream is created blocking unless flags
    // equals zrStreamNonBlocking exactly.
    if (!stream || flags > zrStreamNonBlocking) return Done(zrErrorInvalidValue);
    if (!Rt().Device(CurrentDevice())) return Done(zrErrorInvalidDevice);
    // Priorities run from 0 (lowest) to -1 (highest); others are clamped.
    priority = std::min(0, std::max(-1, priority));
    *stream = Rt().CreateStream(CurrentDevice(), flags != zrStreamNonBlocking, priority);
    return zrSuccess;
}

_zrError_t zrStreamSynchronize(zrStream_t stream) {
    _zrError_t r;
    if (Enter("zrStreamSynchronize", &r)) return r;
    ZRstream_st* s = Rt().Resolve(stream, CurrentDevice());
    if (!s) return Done(zrErrorInvalidResourceHandle);
    // The stream's last completion is copied under its lock and the wait happens outside it, so
    // other threads can keep enqueueing; afterwards any async error pending on the stream's device
    // is returned.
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
    // The event starts unrecorded and is tracked in m_events so that later calls can check it is
    // still live.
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
    ZRstream_st* s = Rt().Resolve(stream, CurrentDevice());
    if (!s) return Done(zrErrorInvalidResourceHandle);
    // The stamp is shared with the queued task, which writes the time when the stream reaches it,
    // so the event's time follows stream order rather than the moment of this call.
    auto stamp = std::make_shared<QvSimStamp>();
    auto done = Rt().Enqueue(s, [stamp] {
        stamp->time = QvSimClock::now();
        return zrSuccess;
    });
    // Recording again replaces done and stamp, so later queries and syncs see only the newest
    // record.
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
        // A never-recorded event returns success at once, without waiting.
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
    // A zero-length wait polls the future without blocking.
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
    // Both events must be recorded and finished. An unfinished one returns zrErrorNotReady without
    // Done, and a stop stamped before start gives a negative result.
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
    if (!event || !Rt().Forget(Rt().m_events, event)) return Done(zrErrorInvalidResourceHandle);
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
    // The header fields read here are the magic at byte 0, the payload offset at byte 8 and the
    // payload size at byte 12.
    std::memcpy(&magic, bytes, 4);
    if (magic != zrhost::c_wrapperMagic) return Done(zrErrorInvalidImage);
    std::memcpy(&offset, bytes + 8, 4);
    std::memcpy(&size, bytes + 12, 4);
    // Only the address is given: trust no offset or size that a wrapper of ours would not have.
    if (offset < zrhost::c_wrapperHeaderBytes || offset > c_maxWrapperOffset) return Done(zrErrorInvalidImage);
    // The size is capped at 256 bytes, and the name after the tag is measured with strnlen inside
    // that cap, so a name without a terminator stops at the cap.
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
    // An image whose name matches no registered module is reported as an invalid image.
    if (!info) return Done(zrErrorInvalidImage);
    // The function list starts empty; entries are created the first time zrModuleGetFunction asks
    // for a name.
    auto* m = new ZRmod_st{info, {}};
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    Rt().m_modules.insert(m);
    *module = m;
    return zrSuccess;
}

_zrError_t zrModuleGetFunction(ZRfunction* function, ZRmodule module, const char* name) {
    _zrError_t r;
    if (Enter("zrModuleGetFunction", &r, CurrentDevice(), name)) return r;
    if (!function || !name) return Done(zrErrorInvalidValue);
    std::lock_guard<std::mutex> lock(Rt().m_mutex);
    if (!module || !Rt().m_modules.count(module)) return Done(zrErrorInvalidResourceHandle);
    // Repeated lookups of one name return the same ZRfunc_st cached in module->functions. New
    // entries are also added to m_functions so that launches can check they are live.
    for (auto& f : module->functions) {
        if (std::strcmp(f->kernel->name, name) == 0) {
            *function = f.get();
            return zrSuccess;
        }
    }
    for (unsigned i = 0; i < module->info->kernelCount; ++i) {
        const auto& k = module->info->kernels[i];
        if (std::strcmp(k.name, name) != 0) continue;
        module->functions.push_back(std::make_unique<ZRfunc_st>(ZRfunc_st{&k, module, module->info->name}));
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
        // The module's functions leave m_functions under the lock, so a later launch through one
        // of them fails as an invalid handle.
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
    // Liveness is checked before Enter so the kernel name can be passed to it; a dead handle
    // passes null.
    const bool live = function && Rt().Live(Rt().m_functions, function);
    if (Enter("zrModuleLaunchKernel", &r, CurrentDevice(), live ? function->kernel->name : nullptr)) return r;
    if (!live) return Done(zrErrorInvalidResourceHandle);
    const zrhost::KernelInfo* k = function->kernel;
    // extra is refused; kernelParams is required only when the kernel takes arguments.
    if (extra || (k->argCount && !kernelParams)) return Done(zrErrorInvalidValue);
    // The thread count is a 64-bit product, so the three unsigned factors cannot wrap before the
    // limit check.
    uint64_t threads = uint64_t(blockX) * blockY * blockZ;
    if (!gridX || !gridY || !gridZ || !threads || threads > zrhost::c_maxThreadsPerBlock ||
        sharedMemBytes > 64 * 1024) {
        return Done(zrErrorInvalidConfiguration);
    }
    // A device's limits per dimension; they also keep the block count finite.
    if (gridX > c_maxGridX || gridY > c_maxGridYZ || gridZ > c_maxGridYZ || blockZ > c_maxBlockZ) {
        return Done(zrErrorInvalidConfiguration);
    }
    ZRstream_st* s = Rt().Resolve(stream, CurrentDevice());
    if (!s) return Done(zrErrorInvalidResourceHandle);
    QvLaunch l;
    l.kernel = k;
    l.module = function->moduleName;
    l.grid = {gridX, gridY, gridZ};
    l.block = {blockX, blockY, blockZ};
    l.device = s->device;
    l.atomics = Rt().Device(s->device)->die.atomics;
    uint64_t blocks = 0;
    // A grid of 1000×1000×10 gives 10,000,000 blocks; a product that would overflow is refused as
    // a bad configuration.
    if (__builtin_mul_overflow(uint64_t(gridX) * gridY, uint64_t(gridZ), &blocks)) {
        return Done(zrErrorInvalidConfiguration);
    }
    l.blocksToRun = blocks;
    if (double scale = Rt().KernelScale(k->name, function->moduleName); scale < 1.0) {
        // Rounds the scaled count up and keeps it between 1 and the full count: 10 blocks at scale
        // 0.25 gives 2.5 + 0.999999, truncated to 3.
        l.blocksToRun = std::max<uint64_t>(1, uint64_t(double(blocks) * scale + 0.999999));
        l.blocksToRun = std::min(l.blocksToRun, blocks);
    }
    for (unsigned i = 0; i < k->argCount; ++i) {
        if (!kernelParams[i]) return Done(zrErrorInvalidValue);
        // Each argument starts at the next multiple of 8 with a size taken from the kernel table:
        // after a 4-byte argument at 0, the next starts at 8.
        size_t at = (l.argBytes.size() + 7) / 8 * 8;
        l.argBytes.resize(at + k->argBytes[i]);
        std::memcpy(l.argBytes.data() + at, kernelParams[i], k->argBytes[i]);
        l.argOffsets.push_back(at);
        if (!k->argIsPointer[i]) continue;
        void* p;
        std::memcpy(&p, kernelParams[i], sizeof p);
        QvSimLocation loc = Rt().Locate(p);
        // A pointer into another die's memory requires peer access from the launching die. The
        // span from the pointer to the end of its allocation is recorded for the in-use hold,
        // stuck bits and throttling.
        if (loc.kind != QvSimMemKind::Device || loc.device == l.device) continue;
        if (!Rt().Config().peer[size_t(l.device)][size_t(loc.device)]) return Done(zrErrorPeerAccessNotEnabled);
        l.peerBytes.emplace_back(loc.device, loc.bytes - uint64_t(static_cast<char*>(p) - loc.start));
    }
    // The launch is moved into the queued task and this call returns success at once; what
    // RunLaunch returns is handled by Enqueue, not by this call.
    Rt().Enqueue(s, [l = std::move(l)] { return RunLaunch(l); });
    return zrSuccess;
}

}  // extern "C"
