/*
 * Keeps one process-wide runtime built from the description named by QV_SIM_DESCRIPTION, with one
 * device per die. Each device has a memory arena and a default stream. Host allocations sit in a
 * map keyed by start address, which Locate searches together with the arenas to map any pointer
 * back to its allocation. Every stream drains its queue of ops on its own worker thread. Enqueue
 * adds the default-stream ordering as dependencies, a worker records the first failing op as its
 * device's asynchronous error, and stuck bits are set again after each op. Locks are taken in one
 * order: m_enqueueMutex, then m_mutex or a stream's mutex.
 */
#include "sim/zrruntime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qvsim {
namespace {

// Host allocations are rounded up to, and aligned on, this size.
constexpr uint64_t c_page = 4096;

// Under the runtime mutex, which keeps the allocations still.
void SetStuckBit(QvSimDevice& d, const QvSimStuckBit& b) {
    char* start = nullptr;
    uint64_t bytes = 0;
    // Bits outside the arena, or outside a live allocation, are skipped; only Find's success
    // matters here.
    if (b.offset >= d.arena->Size() || !d.arena->Find(d.arena->Base() + b.offset, &start, &bytes)) return;
    std::atomic_ref<uint8_t> byte(*reinterpret_cast<uint8_t*>(d.arena->Base() + b.offset));
    // For example, bit 3 gives mask 0x08: a stuck 1 ORs it in, a stuck 0 ANDs the byte with 0xF7,
    // and the other seven bits stay as they are.
    uint8_t mask = uint8_t(1u << b.bit);
    if (b.value) {
        byte.fetch_or(mask, std::memory_order_relaxed);
    } else {
        byte.fetch_and(uint8_t(~mask), std::memory_order_relaxed);
    }
}

}  // namespace

void QvSimMemoryLock::LockShared() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A Lock that is merely waiting already blocks new shares, which gives the refresh its
    // precedence.
    m_wake.wait(lock, [this] { return !m_alone && m_waitingAlone == 0; });
    ++m_sharers;
}

void QvSimMemoryLock::UnlockShared() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the last sharer leaving can let a waiting Lock in.
    if (--m_sharers == 0) m_wake.notify_all();
}

void QvSimMemoryLock::Lock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted before sleeping, so sharers that arrive meanwhile queue behind this call.
    ++m_waitingAlone;
    m_wake.wait(lock, [this] { return !m_alone && m_sharers == 0; });
    --m_waitingAlone;
    m_alone = true;
}

void QvSimMemoryLock::Unlock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alone = false;
    // Wakes both the sharers and any other Lock held back.
    m_wake.notify_all();
}

QvSimMemoryUse::QvSimMemoryUse(QvSimRuntime& rt, std::vector<int> devices) {
    // Ascending and once each: a waiting refresh holds new shares back, so work
    // that took two dies in opposite orders could otherwise wait on each other.
    std::sort(devices.begin(), devices.end());
    // A die listed twice would otherwise be shared twice, and a Lock waiting between the two
    // shares would block the second one for good.
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    for (int device : devices) {
        QvSimDevice* d = rt.Device(device);
        // Unknown ids such as -1 give null from Device and are skipped, as are dies with nothing
        // to refresh.
        if (!d || d->die.stuckBits.empty()) continue;
        d->memory.LockShared();
        m_held.push_back(&d->memory);
    }
}

QvSimMemoryUse::~QvSimMemoryUse() {
    // Released in the reverse order of taking.
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) (*it)->UnlockShared();
}

QvSimRuntime& QvSimRuntime::Get() {
    // Never destroyed: stream workers may still run while the process exits.
    static QvSimRuntime* runtime = new QvSimRuntime;
    return *runtime;
}

_zrError_t QvSimRuntime::Load() {
    const char* path = std::getenv("QV_SIM_DESCRIPTION");
    try {
        // An unset variable passes an empty path to LoadConfig; any exception leaves an empty
        // description and the initialisation error.
        m_config = LoadConfig(path ? path : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrruntime: simulated-host description: %s\n", e.what());
        m_config = QvSimConfig{};
        return zrErrorInitializationError;
    }
    bool anyStuck = false;
    for (const auto& die : m_config.dies) {
        auto d = std::make_unique<QvSimDevice>();
        d->die = die;
        d->arena = std::make_unique<QvSimArena>(die.memoryBytes);
        if (!d->arena->Reserved()) {
            std::fprintf(stderr, "zrruntime: cannot reserve %llu bytes for device %s die %d\n",
                         static_cast<unsigned long long>(die.memoryBytes), die.pci.c_str(), die.die);
            return zrErrorInitializationError;
        }
        d->defaultStream = std::make_unique<ZRstream_st>();
        // The device's index is its position in m_devices, since it is pushed just below.
        d->defaultStream->device = int(m_devices.size());
        d->defaultStream->isDefault = true;
        StartWorker(d->defaultStream.get());
        // Lets ApplyStuckBits return at once when no die has stuck bits.
        anyStuck = anyStuck || !die.stuckBits.empty();
        m_devices.push_back(std::move(d));
    }
    m_anyStuck = anyStuck;
    // One counter per failing-call entry, all starting at zero.
    m_failCounts.assign(m_config.failures.size(), 0);
    return zrSuccess;
}

_zrError_t QvSimRuntime::Started() {
    // Load runs once, and later calls return its stored result; Reload replaces that result
    // itself.
    std::call_once(m_once, [this] { m_startError = Load(); });
    return m_startError;
}

void QvSimRuntime::TearDown() {
    // The pointer difference is the device's index.
    for (auto& d : m_devices) WaitDevice(int(&d - &m_devices[0]));
    // Copied, because DestroyStream erases from m_streams.
    std::vector<ZRstream_st*> streams(m_streams.begin(), m_streams.end());
    for (auto* s : streams) DestroyStream(s);
    // Default workers stop after all devices were waited for and the created streams are gone, so
    // no queued op is left for them.
    for (auto& d : m_devices) StopWorker(d->defaultStream.get());
    m_devices.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Host blocks came from aligned_alloc, so free releases them.
    for (auto& [p, a] : m_host) std::free(p);
    m_host.clear();
    for (auto* e : m_events) delete e;
    m_events.clear();
    for (auto* c : m_contexts) delete c;
    m_contexts.clear();
    for (auto* m : m_modules) delete m;
    m_modules.clear();
    m_functions.clear();
    m_failCounts.clear();
}

_zrError_t QvSimRuntime::Reload() {
    // Fires call_once first, so that a later Started cannot run Load again over the reloaded
    // state.
    Started();
    TearDown();
    m_startError = Load();
    return m_startError;
}

QvSimDevice* QvSimRuntime::Device(int index) {
    if (index < 0 || index >= int(m_devices.size())) return nullptr;
    return m_devices[size_t(index)].get();
}

// Memory.

_zrError_t QvSimRuntime::AllocDevice(int device, uint64_t bytes, void** out) {
    QvSimDevice* d = Device(device);
    if (!d) return zrErrorInvalidDevice;
    // The die description caps any single allocation.
    if (bytes > d->die.maxAllocBytes) return zrErrorMemoryAllocation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *out = d->arena->Allocate(bytes);
    }
    if (!*out) return zrErrorMemoryAllocation;
    ApplyStuckBits(device);  // a stuck bit reads stuck from the start
    return zrSuccess;
}

_zrError_t QvSimRuntime::AllocHost(uint64_t bytes, QvSimMemKind kind, void** out) {
    // For example, 5000 bytes round to 8192. A size near the top of uint64_t wraps in the sum and
    // comes out smaller than bytes, which the next line rejects.
    uint64_t rounded = (bytes + c_page - 1) / c_page * c_page;
    if (rounded < bytes) return zrErrorMemoryAllocation;
    void* p = std::aligned_alloc(c_page, rounded);
    if (!p) return zrErrorMemoryAllocation;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_host[static_cast<char*>(p)] = {rounded, kind};
    *out = p;
    return zrSuccess;
}

_zrError_t QvSimRuntime::FreeDevice(void* p) {
    QvSimLocation at = Locate(p);
    // Only the start of an allocation is accepted; interior and unknown pointers fail here.
    if (at.start != p) return zrErrorInvalidValue;
    // Managed memory lives in the host map, so FreeHost releases it.
    if (at.kind == QvSimMemKind::Managed) return FreeHost(p);
    if (at.kind != QvSimMemKind::Device) return zrErrorInvalidValue;
    WaitDevice(at.device);  // nothing queued may still use it
    std::lock_guard<std::mutex> lock(m_mutex);
    // The arena is changed under m_mutex, which also guards SetStuckBit and Locate.
    return m_devices[size_t(at.device)]->arena->Free(p) ? zrSuccess : zrErrorInvalidValue;
}

_zrError_t QvSimRuntime::FreeHost(void* p) {
    // The memory goes back to the C library: no queued copy or kernel of any
    // device may still use it.
    for (int d = 0; d < DeviceCount(); ++d) WaitDevice(d);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_host.find(static_cast<char*>(p));
    if (it == m_host.end()) return zrErrorInvalidValue;
    std::free(it->first);
    m_host.erase(it);
    return zrSuccess;
}

QvSimLocation QvSimRuntime::Locate(const void* p) {
    QvSimLocation at;
    // Null maps to Unknown.
    if (!p) return at;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const auto& arena = *m_devices[i]->arena;
        if (!arena.Contains(p)) continue;
        // A pointer inside an arena but in no live allocation stays Unknown, and the host map is
        // not searched.
        if (arena.Find(p, &at.start, &at.bytes)) {
            at.kind = QvSimMemKind::Device;
            at.device = int(i);
        }
        return at;
    }
    auto c = static_cast<char*>(const_cast<void*>(p));
    // upper_bound gives the first block starting after c, so only the block before it can hold c.
    // For example, with blocks at 0x1000 (4096 bytes) and 0x3000, c = 0x1800 falls back to 0x1000
    // and lies inside it.
    auto it = m_host.upper_bound(c);
    if (it == m_host.begin()) return at;
    --it;
    // Past that block's end, c is in no host allocation.
    if (c >= it->first + it->second.bytes) return at;
    at.kind = it->second.kind;
    at.start = it->first;
    at.bytes = it->second.bytes;
    return at;
}

bool QvSimRuntime::KernelMayHold(const void* p) {
    auto c = static_cast<const char*>(p);
    std::lock_guard<std::mutex> lock(m_mutex);
    char* start = nullptr;
    uint64_t bytes = 0;
    for (const auto& d : m_devices) {
        const auto& a = *d->arena;
        // The > test keeps a pointer one past the arena's end as a candidate.
        if (c < a.Base() || c > a.Base() + a.Size()) continue;
        // The c - 1 test accepts one-past-the-end pointers. For an allocation [B, B+256), B+256
        // fails Find, but B+255 is found.
        return a.Find(c, &start, &bytes) || (c > a.Base() && a.Find(c - 1, &start, &bytes));
    }
    auto it = m_host.upper_bound(const_cast<char*>(c));
    if (it == m_host.begin()) return false;
    --it;
    // <= also counts a pointer one past a host block's end.
    return c <= it->first + it->second.bytes;
}

bool QvSimRuntime::InRange(const QvSimLocation& at, const void* p, uint64_t bytes) const {
    auto c = static_cast<const char*>(p);
    // The test subtracts instead of adding, so p + bytes cannot overflow. For a 100-byte
    // allocation and p at offset 90, 10 bytes pass and 11 fail.
    return at.kind != QvSimMemKind::Unknown && c >= at.start && uint64_t(c - at.start) <= at.bytes &&
           bytes <= at.bytes - uint64_t(c - at.start);
}

void QvSimRuntime::ResetDevice(int device) {
    // No queued work may touch the arena while it is reset.
    WaitDevice(device);
    QvSimDevice* d = Device(device);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        d->arena->Reset();
    }
    // Also drops any error still waiting for a synchronisation.
    d->asyncError = 0;
}

// A stuck bit keeps its value whatever is written: it is set again after every
// operation that may write the device's memory (a scoped bit only after the
// launches of its kernels). Only allocated memory is touched, and only the
// device's own bits, so that work on other devices never changes a word under a
// running kernel; the device's own work still running on other streams finishes
// first, so that no copy tears or undoes the bit as it is set.
void QvSimRuntime::ApplyStuckBits(int device, const char* kernel, const char* module) {
    if (!m_anyStuck) return;
    QvSimDevice* d = Device(device);
    if (!d) return;
    std::vector<const QvSimStuckBit*> due;
    for (const auto& b : d->die.stuckBits) {
        auto named = [&](const char* name) {
            return name && std::find(b.kernels.begin(), b.kernels.end(), name) != b.kernels.end();
        };
        // A bit with no kernels listed is refreshed after any write; a scoped one only when the
        // kernel or module name matches.
        if (b.kernels.empty() || named(kernel) || named(module)) due.push_back(&b);
    }
    if (due.empty()) return;
    // Waits until every QvSimMemoryUse of this die has ended, and holds new ones off until the
    // bits are set.
    d->memory.Lock();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto* b : due) SetStuckBit(*d, *b);
    }
    d->memory.Unlock();
}

// Streams.

void QvSimRuntime::StartWorker(ZRstream_st* s) {
    std::promise<void> ready;
    ready.set_value();
    // A stream starts with a ready future, so waiting on a fresh stream returns at once.
    s->last = ready.get_future().share();
    s->worker = std::thread([this, s] {
        for (;;) {
            std::unique_ptr<QvSimOp> op;
            {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->wake.wait(lock, [s] { return s->stop || !s->queue.empty(); });
                // Stop is only acted on once the queue is empty, so queued work always runs first.
                if (s->queue.empty()) return;
                op = std::move(s->queue.front());
                s->queue.pop_front();
            }
            // Dependencies are waited for outside the stream mutex, so Enqueue can keep adding
            // work meanwhile.
            for (auto& dep : op->deps) dep.wait();
            _zrError_t err = op->work();
            if (err != zrSuccess) {
                int none = 0;
                // Only the first error is kept, until TakeAsyncError clears it.
                m_devices[size_t(s->device)]->asyncError.compare_exchange_strong(none, int(err));
            }
            // Set again before done is signalled, so anyone waiting on this op sees the bits
            // refreshed.
            ApplyStuckBits(s->device);
            op->done.set_value();
        }
    });
}

void QvSimRuntime::StopWorker(ZRstream_st* s) {
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->stop = true;
    }
    s->wake.notify_all();
    if (s->worker.joinable()) s->worker.join();
}

ZRstream_st* QvSimRuntime::CreateStream(int device, bool blocking, int priority) {
    auto* s = new ZRstream_st;
    s->device = device;
    s->blocking = blocking;
    s->priority = priority;
    StartWorker(s);
    // Same order as DestroyStream and Enqueue. Holding m_enqueueMutex keeps a device's stream list
    // still for Enqueue and WaitDevice, which walk it under that mutex alone.
    std::lock_guard<std::mutex> lock(m_enqueueMutex);
    std::lock_guard<std::mutex> lock2(m_mutex);
    m_streams.insert(s);
    m_devices[size_t(device)]->streams.push_back(s);
    return s;
}

bool QvSimRuntime::IsStream(zrStream_t s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams.count(s) != 0;
}

void QvSimRuntime::DestroyStream(ZRstream_st* s) {
    {
        std::lock_guard<std::mutex> lock(m_enqueueMutex);
        std::lock_guard<std::mutex> lock2(m_mutex);
        m_streams.erase(s);
        auto& list = m_devices[size_t(s->device)]->streams;
        list.erase(std::remove(list.begin(), list.end(), s), list.end());
    }
    StopWorker(s);  // the worker finishes what was queued before it stops
    delete s;
}

ZRstream_st* QvSimRuntime::Resolve(zrStream_t s, int currentDevice) {
    // A non-null handle must be live; an unknown one gives null.
    if (s) return IsStream(s) ? s : nullptr;
    QvSimDevice* d = Device(currentDevice);
    return d ? d->defaultStream.get() : nullptr;
}

// The default stream waits for all work queued before on the device's blocking
// streams, and a blocking stream waits for the default stream's earlier work.
std::shared_future<void> QvSimRuntime::Enqueue(ZRstream_st* s, std::function<_zrError_t()> work,
                                               std::vector<std::shared_future<void>> extra) {
    auto op = std::make_unique<QvSimOp>();
    op->work = std::move(work);
    op->deps = std::move(extra);
    std::shared_future<void> done = op->done.get_future().share();
    // Serialises all enqueues, so the dependencies gathered and the new last future form one order
    // across streams.
    std::lock_guard<std::mutex> order(m_enqueueMutex);
    QvSimDevice* d = m_devices[size_t(s->device)].get();
    if (s->isDefault) {
        for (auto* other : d->streams) {
            if (!other->blocking) continue;
            std::lock_guard<std::mutex> lock(other->mutex);
            op->deps.push_back(other->last);
        }
    } else if (s->blocking) {
        std::lock_guard<std::mutex> lock(d->defaultStream->mutex);
        op->deps.push_back(d->defaultStream->last);
    }
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // The stream runs in order, so once this op is done, everything queued before it is done
        // too.
        s->last = done;
        s->queue.push_back(std::move(op));
    }
    s->wake.notify_one();
    return done;
}

void QvSimRuntime::WaitDevice(int device) {
    QvSimDevice* d = Device(device);
    if (!d) return;
    std::vector<std::shared_future<void>> pending;
    {
        // The futures are gathered under the locks and waited for after they are released, so
        // workers and other callers can go on meanwhile.
        std::lock_guard<std::mutex> order(m_enqueueMutex);
        for (auto* s : d->streams) {
            std::lock_guard<std::mutex> lock(s->mutex);
            pending.push_back(s->last);
        }
        std::lock_guard<std::mutex> lock(d->defaultStream->mutex);
        pending.push_back(d->defaultStream->last);
    }
    for (auto& f : pending) f.wait();
}

_zrError_t QvSimRuntime::TakeAsyncError(int device) {
    QvSimDevice* d = Device(device);
    // exchange reads and clears the error in one step; an unknown device reports success.
    return d ? _zrError_t(d->asyncError.exchange(0)) : zrSuccess;
}

// Knobs.

int QvSimRuntime::Injected(const char* function, int device, const char* kernel, bool* async) {
    // With no entries, no lock is taken.
    if (m_config.failures.empty()) return 0;
    std::lock_guard<std::mutex> lock(m_failMutex);
    int error = 0;
    for (size_t i = 0; i < m_config.failures.size(); ++i) {
        const auto& f = m_config.failures[i];
        // A negative device matches any device, and an empty kernel matches any call.
        if (f.function != function || (f.device >= 0 && f.device != device)) continue;
        if (!f.kernel.empty() && (!kernel || f.kernel != kernel)) continue;
        // Every matching entry counts the call, even when an earlier entry has already chosen the
        // error.
        uint64_t n = ++m_failCounts[i];
        // Calls nth through nth + count - 1 fail. For example, nth 3 and count 2 fail the third
        // and fourth matching calls. The first entry in its window wins.
        if (error == 0 && n >= f.nth && n - f.nth < f.count) {
            *async = f.async;
            error = f.error;
        }
    }
    return error;
}

void QvSimRuntime::Throttle(int from, int to, uint64_t bytes, QvSimClock::time_point start) {
    for (const auto& l : m_config.links) {
        if (l.from != from || l.to != to) continue;
        // For example, 100e6 bytes at 50 MB/s take at least 2 s. Sleeping until start plus that
        // time counts the time the copy already spent.
        auto least = std::chrono::duration<double>(double(bytes) / (l.megabytesPerSecond * 1e6));
        std::this_thread::sleep_until(start + std::chrono::duration_cast<QvSimClock::duration>(least));
        return;
    }
}

double QvSimRuntime::KernelScale(const char* kernel, const char* module) const {
    const auto& scales = m_config.kernelScales;
    // The kernel's name is looked up before the module's, and an unlisted pair runs at full scale.
    if (auto it = scales.find(kernel); it != scales.end()) return it->second;
    if (auto it = scales.find(module); it != scales.end()) return it->second;
    return 1.0;
}

}  // namespace qvsim
