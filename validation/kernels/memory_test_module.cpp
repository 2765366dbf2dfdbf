// Module QvMemoryTest: the memory-test kernels and the memory-controller load.
//
// Chunked kernels are launched with one thread per block; block b works on the
// MiB that starts at chunk + b MiB when that MiB starts below end, word by word
// in ascending order. A checking kernel records every mismatch in the error
// record: the counter counts them, slot n mod 10 of the n-th holds its address,
// the expected value and the value read again.
//
// The passes that sweep a whole MiB with a pattern move its words a group at a
// time, in accesses as wide as the machine has (as a device's compiler merges a
// thread's neighbouring accesses): a group's words are read and compared
// together, a group that holds a mismatch is walked again word by word so that
// each mismatch is recorded in ascending order with its value read again, and
// the group's new values are stored once it is checked. Every word is still
// read, checked and written once per pass, in ascending groups.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "validation/kernels/host_image.h"
#include "validation/kernels/kernel_images.h"
#include "validation/kernels/qv_kernel.h"

namespace {

constexpr uint64_t c_mib = 1ull << 20;
constexpr unsigned c_slots = 10;

struct QvErrorRecord {
    uint32_t* count;
    uint64_t* addresses;
    uint64_t* expected;
    uint64_t* current;
    uint64_t* secondRead;
};

// Two threads fill one slot when mismatches wrap the count; relaxed suffices: the host reads after the launch ends.
void StoreSlot(uint64_t* word, uint64_t value) {
    std::atomic_ref<uint64_t>(*word).store(value, std::memory_order_relaxed);
}

// Records the mismatch of the word at `at`: current is the value the check read,
// or null when the record keeps the value read again in its place too.
template <class T>
void RecordError(const QvThread& t, const QvErrorRecord& r, T* at, T expected, const T* current = nullptr) {
    uint32_t n = QvAtomicAdd<uint32_t>(t, r.count, 1u);
    unsigned slot = n % c_slots;
    StoreSlot(r.addresses + slot, reinterpret_cast<uint64_t>(at));
    StoreSlot(r.expected + slot, uint64_t(expected));
    T again = QvLoad(at);
    StoreSlot(r.current + slot, uint64_t(current ? *current : again));
    StoreSlot(r.secondRead + slot, uint64_t(again));
}

template <class T>
void Check(const QvThread& t, const QvErrorRecord& r, T* at, T expected) {
    if (QvLoad(at) != expected) [[unlikely]] RecordError(t, r, at, expected);
}

// The words of this block's MiB, bounded by end so that a region that does not
// end on a MiB stays inside its allocation.
template <class T>
struct QvBlockWords {
    T* first = nullptr;
    uint64_t count = 0;
};

template <class T>
QvBlockWords<T> BlockMib(const QvThread& t, char* chunk, char* end) {
    char* start = chunk + uint64_t(t.block.blockIdx.x) * c_mib;
    if (start >= end) return {};
    uint64_t bytes = uint64_t(end - start) < c_mib ? uint64_t(end - start) : c_mib;
    return {reinterpret_cast<T*>(start), bytes / sizeof(T)};
}

constexpr uint64_t c_group = 64;  // words

struct QvNoStore {};

// Checks word i of w against want(i), in ascending order, and stores put(want(i))
// in its place unless put is QvNoStore. want is called once per word, in order.
template <class T, class Want, class Put>
void CheckGroups(const QvThread& t, const QvErrorRecord& r, QvBlockWords<T> w, Want want, Put put) {
    for (uint64_t g = 0; g < w.count; g += c_group) {
        const uint64_t n = std::min(c_group, w.count - g);
        T* p = w.first + g;
        T expected[c_group];
        T diff = 0;
        if (n == c_group) {  // the constant bound lets the compiler widen the loops
            for (uint64_t i = 0; i < c_group; ++i) expected[i] = want(g + i);
            for (uint64_t i = 0; i < c_group; ++i) diff |= p[i] ^ expected[i];
        } else {
            for (uint64_t i = 0; i < n; ++i) expected[i] = want(g + i);
            for (uint64_t i = 0; i < n; ++i) diff |= p[i] ^ expected[i];
        }
        if (diff != 0) [[unlikely]] {
            for (uint64_t i = 0; i < n; ++i) Check(t, r, p + i, expected[i]);
        }
        if constexpr (!std::is_same_v<Put, QvNoStore>) {
            if (n == c_group) {
                for (uint64_t i = 0; i < c_group; ++i) p[i] = put(expected[i]);
            } else {
                for (uint64_t i = 0; i < n; ++i) p[i] = put(expected[i]);
            }
        }
    }
}

// Stores value(i) at word i of w, in ascending order.
template <class T, class Value>
void FillWords(QvBlockWords<T> w, Value value) {
    for (uint64_t i = 0; i < w.count; ++i) w.first[i] = value(i);
}

// Walking address bits: 1 at s, then v = 1, 2, 4, ... (wrapping to 0 after 32
// writes) at s | mask for mask = 4, 8, 16, ..., passing over mask bits s has.
template <class Visit>
void WalkAddresses(char* s, char* e, Visit visit) {
    visit(reinterpret_cast<uint32_t*>(s), 1u);
    if (s >= e) return;
    uint32_t v = 1;
    uint64_t mask = 4;
    const uint64_t base = reinterpret_cast<uint64_t>(s);
    for (;;) {
        uint64_t a = base | mask;
        while (a == base && mask != 0) {
            mask <<= 1;
            a = base | mask;
        }
        if (mask == 0 || a >= reinterpret_cast<uint64_t>(e)) return;
        visit(reinterpret_cast<uint32_t*>(a), v);
        v = uint32_t(v << 1);
        mask <<= 1;
    }
}

void test0_global_write(const QvThread&, char* s, char* e) {
    WalkAddresses(s, e, [](uint32_t* a, uint32_t v) { QvStore(a, v); });
}

void test0_global_read(const QvThread& t, char* s, char* e, uint32_t* c, uint64_t* ad, uint64_t* ex,
                       uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    WalkAddresses(s, e, [&](uint32_t* a, uint32_t v) { Check(t, r, a, v); });
}

char* MibEnd(char* s, char* end) { return uint64_t(end - s) < c_mib ? end : s + c_mib; }

void test0_write(const QvThread& t, char* chunk, char* end) {
    auto w = BlockMib<uint32_t>(t, chunk, end);
    if (!w.count) return;
    char* s = reinterpret_cast<char*>(w.first);
    WalkAddresses(s, MibEnd(s, end), [](uint32_t* a, uint32_t v) { QvStore(a, v); });
}

void test0_read(const QvThread& t, char* chunk, char* end, uint32_t* c, uint64_t* ad, uint64_t* ex,
                uint64_t* cu, uint64_t* sr) {
    auto w = BlockMib<uint32_t>(t, chunk, end);
    if (!w.count) return;
    QvErrorRecord r{c, ad, ex, cu, sr};
    char* s = reinterpret_cast<char*>(w.first);
    WalkAddresses(s, MibEnd(s, end), [&](uint32_t* a, uint32_t v) { Check(t, r, a, v); });
}

void test1_write(const QvThread& t, char* chunk, char* end, uint32_t* /*count, unused*/) {
    auto w = BlockMib<uint64_t>(t, chunk, end);
    FillWords(w, [first = w.first](uint64_t i) { return reinterpret_cast<uint64_t>(first + i); });
}

void test1_read(const QvThread& t, char* chunk, char* end, uint32_t* c, uint64_t* ad, uint64_t* ex,
                uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    auto w = BlockMib<uint64_t>(t, chunk, end);
    CheckGroups(t, r, w, [first = w.first](uint64_t i) { return reinterpret_cast<uint64_t>(first + i); }, QvNoStore{});
}

void move_inv_write(const QvThread& t, char* chunk, char* end, uint32_t p) {
    FillWords(BlockMib<uint32_t>(t, chunk, end), [p](uint64_t) { return p; });
}

void move_inv_readwrite(const QvThread& t, char* chunk, char* end, uint32_t p1, uint32_t p2, uint32_t* c,
                        uint64_t* ad, uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    CheckGroups(t, r, BlockMib<uint32_t>(t, chunk, end), [p1](uint64_t) { return p1; }, [p2](uint32_t) { return p2; });
}

void move_inv_read(const QvThread& t, char* chunk, char* end, uint32_t p2, uint32_t* c, uint64_t* ad,
                   uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    CheckGroups(t, r, BlockMib<uint32_t>(t, chunk, end), [p2](uint64_t) { return p2; }, QvNoStore{});
}

// Groups of 16 words v, v, ~v, ~v four times; v walks one bit left per group.
void test5_init(const QvThread& t, char* chunk, char* end) {
    auto w = BlockMib<uint32_t>(t, chunk, end);
    uint32_t v = 1;
    for (uint64_t g = 0; g * 16 < w.count; ++g) {
        for (uint64_t j = 0; j < 16 && g * 16 + j < w.count; ++j) {
            QvStore(w.first + g * 16 + j, (j % 4) < 2 ? v : ~v);
        }
        v <<= 1;
        if (v == 0) v = 1;
    }
}

// First half to second half, then the second half back shifted by 8 words.
void test5_move(const QvThread& t, char* chunk, char* end) {
    auto w = BlockMib<uint32_t>(t, chunk, end);
    const uint64_t n = w.count, half = n / 2;
    if (n < 16) return;
    uint32_t* p = w.first;
    for (uint64_t i = 0; i < half; ++i) QvStore(p + half + i, QvLoad(p + i));
    for (uint64_t i = 0; i < half - 8; ++i) QvStore(p + 8 + i, QvLoad(p + half + i));
    for (uint64_t i = 0; i < 8; ++i) QvStore(p + i, QvLoad(p + n - 8 + i));
}

void test5_check(const QvThread& t, char* chunk, char* end, uint32_t* c, uint64_t* ad, uint64_t* ex,
                 uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    auto w = BlockMib<uint32_t>(t, chunk, end);
    for (uint64_t k = 0; 2 * k + 1 < w.count; ++k) {
        uint32_t odd = QvLoad(w.first + 2 * k + 1);
        Check(t, r, w.first + 2 * k, odd);
    }
}

// The pattern of word i: p1 shifted left with sval filling in, back to lb
// after each 32 words, starting off words into the cycle.
struct QvMovinv32Pattern {
    uint32_t pat, lb, sval;
    int k;
    uint32_t Next() {
        uint32_t use = pat;
        if (++k >= 32) {
            pat = lb;
            k = 0;
        } else {
            pat = (pat << 1) | sval;
        }
        return use;
    }
};

void movinv32_write(const QvThread& t, char* chunk, char* end, uint32_t p1, uint32_t lb, uint32_t sval, int off) {
    QvMovinv32Pattern pat{p1, lb, sval, off};
    FillWords(BlockMib<uint32_t>(t, chunk, end), [&pat](uint64_t) { return pat.Next(); });
}

void movinv32_readwrite(const QvThread& t, char* chunk, char* end, uint32_t p1, uint32_t lb, uint32_t sval,
                        int off, uint32_t* c, uint64_t* ad, uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    QvMovinv32Pattern pat{p1, lb, sval, off};
    CheckGroups(t, r, BlockMib<uint32_t>(t, chunk, end), [&pat](uint64_t) { return pat.Next(); },
                [](uint32_t p) { return ~p; });
}

void movinv32_read(const QvThread& t, char* chunk, char* end, uint32_t p1, uint32_t lb, uint32_t sval, int off,
                   uint32_t* c, uint64_t* ad, uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    QvMovinv32Pattern pat{p1, lb, sval, off};
    CheckGroups(t, r, BlockMib<uint32_t>(t, chunk, end), [&pat](uint64_t) { return ~pat.Next(); }, QvNoStore{});
}

void test7_write(const QvThread& t, char* chunk, char* end, uint32_t* ref, uint32_t* /*count, unused*/) {
    FillWords(BlockMib<uint32_t>(t, chunk, end), [ref](uint64_t i) { return ref[i]; });
}

void test7_readwrite(const QvThread& t, char* chunk, char* end, uint32_t* ref, uint32_t* c, uint64_t* ad,
                     uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    CheckGroups(t, r, BlockMib<uint32_t>(t, chunk, end), [ref](uint64_t i) { return ref[i]; },
                [](uint32_t v) { return ~v; });
}

void test7_read(const QvThread& t, char* chunk, char* end, uint32_t* ref, uint32_t* c, uint64_t* ad,
                uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    CheckGroups(t, r, BlockMib<uint32_t>(t, chunk, end), [ref](uint64_t i) { return ~ref[i]; }, QvNoStore{});
}

constexpr unsigned c_modStride = 20;

void modtest_write(const QvThread& t, char* chunk, char* end, unsigned off, uint32_t p1, uint32_t p2) {
    auto w = BlockMib<uint32_t>(t, chunk, end);
    for (uint64_t i = off; i < w.count; i += c_modStride) QvStore(w.first + i, p1);
    for (uint64_t i = 0; i < w.count; ++i) {
        if (i % c_modStride != off) QvStore(w.first + i, p2);
    }
}

void modtest_read(const QvThread& t, char* chunk, char* end, unsigned off, uint32_t p1, uint32_t* c,
                  uint64_t* ad, uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    QvErrorRecord r{c, ad, ex, cu, sr};
    auto w = BlockMib<uint32_t>(t, chunk, end);
    for (uint64_t i = off; i < w.count; i += c_modStride) Check(t, r, w.first + i, p1);
}

// The 64-bit words of this block's share of [ptr, ptr + size) that thread t handles.
template <class Visit>
void Test10Words(const QvThread& t, char* ptr, uint64_t size, Visit visit) {
    const auto& b = t.block;
    uint64_t blocks = uint64_t(b.grid.x) * b.grid.y;
    uint64_t share = size / blocks;
    uint64_t index = uint64_t(b.blockIdx.y) * b.grid.x + b.blockIdx.x;
    auto* words = reinterpret_cast<uint64_t*>(ptr + share * index);
    uint64_t count = share / sizeof(uint64_t);
    for (uint64_t i = t.threadIdx.x; i < count; i += b.block.x) visit(words + i);
}

void test10_write(const QvThread& t, char* ptr, uint64_t size, uint64_t p) {
    Test10Words(t, ptr, size, [p](uint64_t* w) { QvStore(w, p); });
}

void test10_readwrite(const QvThread& t, char* ptr, uint64_t size, uint64_t expected, uint64_t next,
                      uint32_t* c, uint64_t* ad, uint64_t* ex, uint64_t* cu, uint64_t* sr) {
    Test10Words(t, ptr, size, [&](uint64_t* w) {
        uint64_t v = QvLoad(w);
        if (v != expected) [[unlikely]] RecordError(t, QvErrorRecord{c, ad, ex, cu, sr}, w, expected, &v);
        QvStore(w, next);
    });
}

// Memory-controller load: reads only. The per-thread count lives in block-shared
// memory so that the reads have an effect the compiler must keep.
void bwt_kernel_ro(const QvThread& t, char* ptr, int rows, int pitch) {
    double* acc = t.Shared<double>() + t.threadIdx.x;
    const uint64_t g = t.GlobalX();
    for (int r = 0; r < rows; ++r) {
        auto* row = reinterpret_cast<const double*>(ptr + uint64_t(r) * uint64_t(uint32_t(pitch)));
        double a = QvLoad(row + 2 * g), b = QvLoad(row + 2 * g + 1);
        if (a != 0.0 || b != 0.0) *acc += 1.0;  // a NaN compares unequal, so it counts
    }
}

constexpr zrhost::KernelInfo s_kernels[] = {
    QvHostKernel<&test0_global_write>("test0_global_write"),
    QvHostKernel<&test0_global_read>("test0_global_read"),
    QvHostKernel<&test0_write>("test0_write"),
    QvHostKernel<&test0_read>("test0_read"),
    QvHostKernel<&test1_write>("test1_write"),
    QvHostKernel<&test1_read>("test1_read"),
    QvHostKernel<&move_inv_write>("move_inv_write"),
    QvHostKernel<&move_inv_readwrite>("move_inv_readwrite"),
    QvHostKernel<&move_inv_read>("move_inv_read"),
    QvHostKernel<&test5_init>("test5_init"),
    QvHostKernel<&test5_move>("test5_move"),
    QvHostKernel<&test5_check>("test5_check"),
    QvHostKernel<&movinv32_write>("movinv32_write"),
    QvHostKernel<&movinv32_readwrite>("movinv32_readwrite"),
    QvHostKernel<&movinv32_read>("movinv32_read"),
    QvHostKernel<&test7_write>("test7_write"),
    QvHostKernel<&test7_readwrite>("test7_readwrite"),
    QvHostKernel<&test7_read>("test7_read"),
    QvHostKernel<&modtest_write>("modtest_write"),
    QvHostKernel<&modtest_read>("modtest_read"),
    QvHostKernel<&test10_write>("test10_write"),
    QvHostKernel<&test10_readwrite>("test10_readwrite"),
    QvHostKernel<&bwt_kernel_ro>("bwt_kernel_ro", 1024 * sizeof(double)),
};

constexpr zrhost::ModuleInfo s_module{"QvMemoryTest", s_kernels, sizeof s_kernels / sizeof s_kernels[0]};
[[maybe_unused]] const int s_registered = zrHostRegisterModule(&s_module);

}  // namespace

extern "C" {
const unsigned char QvMemoryTest_bc[31632] = {QV_HOST_IMAGE_HEADER(31632),
    'Q', 'v', 'M', 'e', 'm', 'o', 'r', 'y', 'T', 'e', 's', 't', 0};
const unsigned int QvMemoryTest_bc_len = sizeof QvMemoryTest_bc;
}
