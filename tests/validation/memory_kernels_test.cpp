// The memory-test kernels against plain host references on small regions, and
// the checking kernels against stuck bits injected at known device addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/validation/kernel_test_support.h"

namespace {

using qvtest::c_mib;
using qvtest::QvErrorRecord;
using qvtest::QvKernelTest;
using qvtest::QvSimHost;

// The fixture allocates 4 MiB, so the MiB from m_end on is a guard that ExpectRegion requires to
// keep its 0xA5 fill.
constexpr uint64_t c_region = 3 * c_mib;  // three busy blocks, the other 1021 idle

// Reference of the walking-address pattern of [s, e) as word index -> value.
void RefWalk(std::vector<uint32_t>& words, uint64_t base, uint64_t s, uint64_t e) {
    // The word at s gets 1. Then each address bit from bit 2 upward that is clear in s, and still
    // lands below e, gets the next power of two; bits already set in s are skipped without using
    // up a value. For s aligned to 1 MiB and e = s + 1 MiB, the words at s+4, s+8, s+16 … get 1,
    // 2, 4 …, so words 0 and 1 both hold 1. words must cover [base, e).
    words[(s - base) / 4] = 1;
    uint32_t v = 1;
    // mask != 0 stops the loop once the shift passes bit 63. v, a uint32_t, becomes 0 after 32
    // doublings, the wrap QvWalkTest checks on the device.
    for (uint64_t mask = 4; mask != 0 && (s | mask) < e; mask <<= 1) {
        if (s & mask) continue;
        words[((s | mask) - base) / 4] = v;
        v <<= 1;
    }
}

// One MiB as 16-word groups of v, v, ~v, ~v repeated four times, with v doubling per group and
// restarting at 1 after 2^31, when the shift yields 0. moved models test5_move within a MiB: the
// first half is copied unchanged into the second half, and the first half rotates right by 8
// words, so m[8] = w[0] and m[0] = w[n/2 - 8].
std::vector<uint32_t> RefTest5Mib(bool moved) {
    const size_t n = c_mib / 4;
    std::vector<uint32_t> w(n);
    uint32_t v = 1;
    for (size_t g = 0; g < n / 16; ++g, v = v << 1 ? v << 1 : 1) {
        for (size_t j = 0; j < 16; ++j) w[g * 16 + j] = (j % 4 < 2) ? v : ~v;
    }
    if (!moved) return w;
    std::vector<uint32_t> m(n);
    for (size_t i = 0; i < n / 2; ++i) m[n / 2 + i] = w[i];
    for (size_t i = 8; i < n / 2; ++i) m[i] = w[i - 8];
    for (size_t i = 0; i < 8; ++i) m[i] = w[n / 2 - 8 + i];
    return m;
}

// The movinv32 pattern of one MiB: p1 shifted left with sval filling in,
// back to lb after each 32 words, starting off words into the cycle.
std::vector<uint32_t> RefMovinv32(uint32_t p1, uint32_t lb, uint32_t sval, int off) {
    // Trace for p1 = 32, lb = 1, sval = 0, off = 5: k starts at 5, so words 0-26 hold 32, 64 …
    // 2^31. Word 27 restarts at lb = 1, and from there each 32 words run 1 … 2^31. With sval = 1
    // and p1 = ~1, the ones shifted in move a single zero bit leftward.
    std::vector<uint32_t> w(c_mib / 4);
    uint32_t pat = p1;
    int k = off;
    for (auto& word : w) {
        word = pat;
        if (++k >= 32) {
            pat = lb;
            k = 0;
        } else {
            pat = (pat << 1) | sval;
        }
    }
    return w;
}

// Each test gets one module, a 4 MiB allocation whose first 3 MiB are the region and whose last
// MiB is the guard, and an error record that NewRecord clears once; tests that reuse it between
// kernels call Clear themselves.
class QvMemoryKernelTest : public QvKernelTest {
protected:
    void SetUp() override {
        Start(QvSimHost(1, 16));
        m_base = static_cast<char*>(Alloc(4 * c_mib));
        m_end = m_base + c_region;
        // The MiB after the region must stay as it is.
        ASSERT_EQ(zrMemset(m_end, 0xA5, c_mib), zrSuccess);
        m_rec = NewRecord();
    }
    uint64_t Base() const { return reinterpret_cast<uint64_t>(m_base); }
    // Every mismatching word is counted, but only the first three are printed. The guard check is
    // an ASSERT, so the first word written past m_end ends the test.
    void ExpectRegion(const std::vector<uint32_t>& want, const char* what) {
        auto got = Words<uint32_t>(m_base, c_region);
        ASSERT_EQ(got.size(), want.size());
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != want[i] && bad++ < 3) ADD_FAILURE() << what << ": word " << i << " is " << got[i];
        }
        EXPECT_EQ(bad, 0u) << what;
        auto after = Words<uint32_t>(m_end, c_mib);
        for (uint32_t w : after) ASSERT_EQ(w, 0xA5A5A5A5u) << what << " wrote past the end";
    }
    // Copies the whole record back and keeps only its count.
    uint32_t Errors() { return Read(m_rec).count; }

    char* m_base = nullptr;
    char* m_end = nullptr;
    QvErrorRecord m_rec;
};

// The global kernel walks one pattern over the whole 3 MiB from m_base, with one thread. The
// chunked kernel restarts the walk at each MiB, so its reference runs RefWalk once per MiB.
TEST_F(QvMemoryKernelTest, Test0WalksAddressBitsWithAValueThatWrapsToZero) {
    std::vector<uint32_t> want(c_region / 4, 0);
    RefWalk(want, Base(), Base(), Base() + c_region);
    Run("test0_global_write", 1, 1, m_base, m_end);
    ExpectRegion(want, "test0_global_write");
    Run("test0_global_read", 1, 1, m_base, m_end, m_rec.count, m_rec.addresses, m_rec.expected, m_rec.current,
        m_rec.secondRead);
    EXPECT_EQ(Errors(), 0u);

    // Zeroing again is needed because the global walk left nonzero words that the per-MiB walk
    // does not overwrite; want is cleared to match.
    ASSERT_EQ(zrMemset(m_base, 0, c_region), zrSuccess);
    std::fill(want.begin(), want.end(), 0);
    for (uint64_t off = 0; off < c_region; off += c_mib) {
        RefWalk(want, Base(), Base() + off, Base() + off + c_mib);
    }
    Chunk("test0_write", m_base, m_end);
    ExpectRegion(want, "test0_write");
    Check("test0_read", m_base, m_end, m_rec);
    EXPECT_EQ(Errors(), 0u);

    // 20 address bits in a MiB: values 1, 2, 4, ... up to 2^18 (word 0 holds 1).
    uint32_t nonZero = 0;
    // Counts only the first MiB of the chunked reference.
    for (size_t i = 0; i < c_mib / 4; ++i) nonZero += want[i] != 0;
    EXPECT_GE(nonZero, 10u);
}

TEST_F(QvMemoryKernelTest, PatternWritersMatchTheirReferences) {
    std::vector<uint32_t> ref7(c_mib / 4);
    // Multiplying by an odd constant is a bijection mod 2^32, so the 262144 reference words are
    // all distinct. want repeats this MiB for every MiB of the region.
    for (size_t i = 0; i < ref7.size(); ++i) ref7[i] = uint32_t(i * 2654435761u);
    // Device copy of ref7, passed to the test7 kernels as their reference.
    auto* ref = static_cast<uint32_t*>(Alloc(c_mib));
    ASSERT_EQ(zrMemcpy(ref, ref7.data(), c_mib, zrMemcpyHostToDevice), zrSuccess);

    struct Case {
        const char* what;
        std::function<void()> write;
        std::function<uint32_t(size_t word)> want;  // word index within the region
        std::function<void()> check;                // the matching checking kernels
    } cases[] = {
        {"test1", [&] { Chunk("test1_write", m_base, m_end, m_rec.count); },
         [&](size_t i) {
             // Each 8-byte pair holds the 64-bit address of its own first word. For i = 5, a =
             // Base() + 16, and word 5 is its high half.
             uint64_t a = Base() + (i & ~size_t(1)) * 4;
             return uint32_t(i & 1 ? a >> 32 : a);
         },
         [&] { Check("test1_read", m_base, m_end, m_rec); }},
        {"move_inv", [&] { Chunk("move_inv_write", m_base, m_end, 0x3C3C00FFu); },
         [](size_t) { return 0x3C3C00FFu; },
         [&] {
             // The readwrite kernel gets the written pattern and its complement, and the read
             // kernel then looks for the complement. Zero errors after both shows that the
             // readwrite kernel left the complement behind, so the order of these two calls
             // matters.
             Check("move_inv_readwrite", m_base, m_end, m_rec, 0x3C3C00FFu, 0xC3C3FF00u);
             Check("move_inv_read", m_base, m_end, m_rec, 0xC3C3FF00u);
         }},
        {"test5",
         [&] {
             Chunk("test5_init", m_base, m_end);
             Chunk("test5_move", m_base, m_end);
         },
         [](size_t i) {
             // static, so the moved MiB is built once for all 786432 calls.
             static const auto mib = RefTest5Mib(true);
             return mib[i % mib.size()];
         },
         [&] { Check("test5_check", m_base, m_end, m_rec); }},
        {"movinv32", [&] { Chunk("movinv32_write", m_base, m_end, 1u << 5, 1u, 0u, 5); },
         [ref = RefMovinv32(1u << 5, 1u, 0u, 5)](size_t i) { return ref[i % ref.size()]; },
         [&] {
             // The read and readwrite kernels take the same four pattern arguments as the writer,
             // so they rebuild the same per-MiB cycle.
             Check("movinv32_readwrite", m_base, m_end, m_rec, 1u << 5, 1u, 0u, 5);
             Check("movinv32_read", m_base, m_end, m_rec, 1u << 5, 1u, 0u, 5);
         }},
        {"movinv32 inverted", [&] { Chunk("movinv32_write", m_base, m_end, ~1u, 0xFFFFFFFEu, 1u, 0); },
         [ref = RefMovinv32(~1u, 0xFFFFFFFEu, 1u, 0)](size_t i) { return ref[i % ref.size()]; },
         [&] {
             Check("movinv32_readwrite", m_base, m_end, m_rec, ~1u, 0xFFFFFFFEu, 1u, 0);
             Check("movinv32_read", m_base, m_end, m_rec, ~1u, 0xFFFFFFFEu, 1u, 0);
         }},
        {"test7", [&] { Chunk("test7_write", m_base, m_end, ref, m_rec.count); },
         [&](size_t i) { return ref7[i % ref7.size()]; },
         [&] {
             // Both checks read the same device reference that the writer used.
             Check("test7_readwrite", m_base, m_end, m_rec, ref);
             Check("test7_read", m_base, m_end, m_rec, ref);
         }},
        {"modtest", [&] { Chunk("modtest_write", m_base, m_end, 7u, 0xAAAAAAAAu, 0x55555555u); },
         [](size_t i) { return (i % (c_mib / 4)) % 20 == 7 ? 0xAAAAAAAAu : 0x55555555u; },
         [&] { Check("modtest_read", m_base, m_end, m_rec, 7u, 0xAAAAAAAAu); }},
        {"test10",
         [&] { Run("test10_write", 48, 64, m_base, uint64_t(c_region), uint64_t(0x0123456789ABCDEFull)); },
         [](size_t i) { return i & 1 ? 0x01234567u : 0x89ABCDEFu; },
         [&] {
             // Test10 takes a pointer and a byte count rather than chunk bounds. Its 64-bit
             // pattern lands with the low half 0x89ABCDEF in even words. The uint64_t casts matter
             // because Run hands each argument to the kernel with its exact type.
             Run("test10_readwrite", 48, 64, m_base, uint64_t(c_region), uint64_t(0x0123456789ABCDEFull),
                 uint64_t(~0x0123456789ABCDEFull), m_rec.count, m_rec.addresses, m_rec.expected, m_rec.current,
                 m_rec.secondRead);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a zeroed region and a cleared record, so no earlier pattern or
        // count carries over.
        ASSERT_EQ(zrMemset(m_base, 0, c_region), zrSuccess);
        Clear(m_rec);
        c.write();
        std::vector<uint32_t> want(c_region / 4);
        for (size_t i = 0; i < want.size(); ++i) want[i] = c.want(i);
        // want is compared before the check kernels run, so what those kernels leave in the region
        // is not compared here.
        ExpectRegion(want, c.what);
        c.check();
        EXPECT_EQ(Errors(), 0u);
    }
}

// Pins the reference against three hand-derived words. Word c_mib/8 is word n/2, the first word of
// the copied half. The test then compares test5_init alone with the unmoved reference, over the
// first MiB only.
TEST_F(QvMemoryKernelTest, Test5MoveShiftsTheFirstHalfByEightWords) {
    auto before = RefTest5Mib(false), after = RefTest5Mib(true);
    EXPECT_EQ(after[8], before[0]);
    EXPECT_EQ(after[0], before[c_mib / 8 - 8]);
    EXPECT_EQ(after[c_mib / 8], before[0]);
    Chunk("test5_init", m_base, m_end);
    auto words = Words<uint32_t>(m_base, c_mib);
    EXPECT_EQ(words, before);
}

TEST_F(QvMemoryKernelTest, MemoryControllerLoadReadsWithoutWriting) {
    // rows × pitch = 3 × 1 MiB spans the region exactly.
    const int rows = 3, pitch = int(c_mib);
    ASSERT_EQ(zrMemset(m_base, 0x11, c_region), zrSuccess);
    ZRfunction f;
    ASSERT_EQ(zrModuleGetFunction(&f, m_module, "bwt_kernel_ro"), zrSuccess);
    char* ptr = m_base;
    // Local copies, because the launch takes the address of each argument.
    int r = rows, p = pitch;
    void* args[] = {&ptr, &r, &p};
    // 2 doubles per thread and row: 64 blocks of 1024 threads read 1 MiB per row.
    ASSERT_EQ(zrModuleLaunchKernel(f, 64, 1, 1, 1024, 1, 1, 0, nullptr, args, nullptr), zrSuccess);
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    std::vector<uint32_t> want(c_region / 4, 0x11111111u);
    // The region still holds 0x11 bytes and the guard is intact, so the kernel only read.
    ExpectRegion(want, "bwt_kernel_ro");
}

TEST_F(QvMemoryKernelTest, TheRecordKeepsTheLatestTenErrors) {
    // 25 wrong words in one MiB, found in ascending order by the block's one thread.
    Chunk("move_inv_write", m_base, m_end, 0u);
    std::vector<uint32_t> bad(25, 0xDEAD0000u);
    for (uint32_t n = 0; n < 25; ++n) {
        uint32_t v = 0xDEAD0000u + n;
        // At 4096-byte steps the 25 words sit between 4 KiB and 100 KiB, all in the first MiB, so
        // the single thread of block 0 meets them in ascending order.
        ASSERT_EQ(zrMemcpy(m_base + 4096 * (n + 1), &v, 4, zrMemcpyHostToDevice), zrSuccess);
    }
    Check("move_inv_read", m_base, m_end, m_rec, 0u);
    auto r = Read(m_rec);
    // The count includes every error, though the record keeps only ten.
    EXPECT_EQ(r.count, 25u);
    for (unsigned slot = 0; slot < 10; ++slot) {
        // Error n lands in slot n % 10 and overwrites earlier errors in that slot: slot 0 ends
        // with error 20, after errors 0 and 10.
        unsigned n = slot < 5 ? 20 + slot : 10 + slot;  // slots 0-4: errors 20-24, 5-9: errors 15-19
        EXPECT_EQ(r.addresses[slot], Base() + 4096 * (n + 1)) << slot;
        EXPECT_EQ(r.expected[slot], 0u) << slot;
        EXPECT_EQ(r.current[slot], 0xDEAD0000u + n) << slot;
        EXPECT_EQ(r.secondRead[slot], 0xDEAD0000u + n) << slot;
    }
}

TEST_F(QvMemoryKernelTest, NeighbouringMismatchesAndAShortLastStretchAreEachRecordedInOrder) {
    // The region ends 40 bytes short of its last MiB, so that block's last words
    // are fewer than a full group; wrong words sit next to each other, on both
    // sides of a group boundary and at the very end.
    char* end = m_end - 40;
    // The 0xEE fill is not a value the kernels write, so the 10 words past end show afterwards
    // that no kernel reached them.
    ASSERT_EQ(zrMemset(m_base, 0xEE, c_region), zrSuccess);
    Chunk("move_inv_write", m_base, end, 0u);
    // (3 MiB - 40) / 4 - 1 = 786421, the last word before end.
    const uint64_t last = uint64_t(end - m_base) / 4 - 1;
    // Words 3 and 4 are adjacent, 63-65 straddle index 64, c_mib/4 + 7 = 262151 lies in the second
    // MiB, and last is the short stretch's final word.
    const std::vector<uint64_t> wrong = {3, 4, 63, 64, 65, c_mib / 4 + 7, last};
    for (uint32_t n = 0; n < wrong.size(); ++n) {
        uint32_t v = 0xBAD00000u + n;
        ASSERT_EQ(zrMemcpy(m_base + 4 * wrong[n], &v, 4, zrMemcpyHostToDevice), zrSuccess);
    }
    Check("move_inv_readwrite", m_base, end, m_rec, 0u, 0x5A5A5A5Au);
    auto r = Read(m_rec);
    // Seven errors fit in ten slots, so slot n holds wrong[n] in address order.
    ASSERT_EQ(r.count, wrong.size());
    for (unsigned n = 0; n < wrong.size(); ++n) {
        EXPECT_EQ(r.addresses[n], Base() + 4 * wrong[n]) << n;
        EXPECT_EQ(r.expected[n], 0u) << n;
        EXPECT_EQ(r.current[n], 0xBAD00000u + n) << n;
        EXPECT_EQ(r.secondRead[n], 0xBAD00000u + n) << n;
    }
    // Every word was written after its check, and nothing past the end.
    std::vector<uint32_t> want(c_region / 4, 0x5A5A5A5Au);
    // 40 bytes past end are the last 10 words.
    std::fill(want.end() - 10, want.end(), 0xEEEEEEEEu);
    ExpectRegion(want, "move_inv_readwrite");
    Clear(m_rec);
    // With the record cleared, a read for the new value finds nothing, so the wrong words were
    // rewritten too.
    Check("move_inv_read", m_base, end, m_rec, 0x5A5A5A5Au);
    EXPECT_EQ(Errors(), 0u);
}

// The fixture is empty, so each test calls Start with its own host.
class QvErrorRecordTest : public QvKernelTest {};

TEST_F(QvErrorRecordTest, BlocksFillingTheSameSlotsAtOnceLeaveWholeMismatches) {
    // Every word of every fourth MiB is wrong, far enough apart that the runtime
    // runs those blocks on different threads, and each block counts on a copy of
    // its own: the blocks fill the same slots at the same time.
    Start(QvSimHost(1, 64, R"("atomics": "nonatomic")"));
    const uint64_t region = 32 * c_mib;
    char* base = static_cast<char*>(Alloc(region));
    QvErrorRecord rec = NewRecord();
    ASSERT_EQ(zrMemset(base, 0, region), zrSuccess);
    // Eight MiBs (0, 4 … 28) are wrong in every word, each read as 0xEEEEEEEE against the expected
    // 0.
    for (uint64_t mib = 0; mib < 32; mib += 4) ASSERT_EQ(zrMemset(base + mib * c_mib, 0xEE, c_mib), zrSuccess);
    Check("move_inv_read", base, base + region, rec, 0u);
    auto r = Read(rec);
    // c_mib / 4 = 262144 is one MiB's words; the eight bad MiBs together hold 2097152.
    EXPECT_EQ(r.count, c_mib / 4);  // a block's own count: the last one written back wins
    const uint64_t first = reinterpret_cast<uint64_t>(base);
    // Slots may come from different blocks. Each slot must still be one whole mismatch: a
    // word-aligned address in a bad MiB, with expected 0 and both reads 0xEEEEEEEE.
    for (unsigned slot = 0; slot < 10; ++slot) {
        EXPECT_GE(r.addresses[slot], first) << slot;
        EXPECT_LT(r.addresses[slot], first + region) << slot;
        EXPECT_EQ((r.addresses[slot] - first) / c_mib % 4, 0u) << slot;
        EXPECT_EQ(r.addresses[slot] % 4, 0u) << slot;
        EXPECT_EQ(r.expected[slot], 0u) << slot;
        EXPECT_EQ(r.current[slot], 0xEEEEEEEEu) << slot;
        EXPECT_EQ(r.secondRead[slot], 0xEEEEEEEEu) << slot;
    }
}

// A stuck bit in the die's memory; the region is the die's first allocation,
// so the bit's offset is its offset in the region.
struct StuckCase {
    const char* what;
    uint64_t offset;
    // bit counts within the byte at offset. In the move_inv_read case, bit 3 of byte 0x1002 is bit
    // 19 of the word at 0x1000, so an all-ones word reads 0xFFF7FFFF.
    unsigned bit, value;
    // prepare fills the region and may run earlier kernels. check runs only the kernel whose
    // report is examined.
    std::function<void(QvKernelTest&, char* base, char* end, const QvErrorRecord&)> prepare, check;
    uint64_t wordOffset;  // the reported address, from the region's start
    // Functions rather than values, because base, r16 and test5 are known only when the case runs.
    // read is compared with both current and secondRead.
    std::function<uint64_t()> expected, read;
};

class QvStuckBitTest : public QvKernelTest {};

class QvWalkTest : public QvKernelTest {};

TEST_F(QvWalkTest, WalkingValueBecomesZeroAfter32WritesAndStaysZero) {
    // 64 GiB of lazily backed device memory: the walk touches only a few pages.
    Start(QvSimHost(1, 64 * 1024));
    // 64 GiB less 1 MiB.
    const uint64_t bytes = (64ull << 30) - c_mib;
    auto* b = static_cast<char*>(Alloc(bytes));
    ASSERT_NE(b, nullptr);
    const uint64_t s = reinterpret_cast<uint64_t>(b), e = s + bytes;
    Run("test0_global_write", 1, 1, b, b + bytes);
    std::vector<uint64_t> addresses;
    // The same address walk as RefWalk, without the start word.
    for (uint64_t mask = 4; mask != 0 && (s | mask) < e; mask <<= 1) {
        if (!(s & mask)) addresses.push_back(s | mask);
    }
    // With at least 34 addresses, writes 32 and 33 show the value after it wraps to 0.
    ASSERT_GE(addresses.size(), 34u);
    for (size_t i = 0; i < addresses.size(); ++i) {
        // The preset 7 matches no expected value, so a copy that did not fill v cannot pass.
        uint32_t v = 7;
        ASSERT_EQ(zrMemcpy(&v, reinterpret_cast<void*>(addresses[i]), 4, zrMemcpyDeviceToHost), zrSuccess);
        EXPECT_EQ(v, i < 32 ? 1u << i : 0u) << "write " << i;
    }
    auto rec = NewRecord();
    Run("test0_global_read", 1, 1, b, b + bytes, rec.count, rec.addresses, rec.expected, rec.current,
        rec.secondRead);
    // Zero errors shows that the reader expects the same wrap.
    EXPECT_EQ(Read(rec).count, 0u);
}

TEST_F(QvStuckBitTest, EveryCheckingKernelReportsTheStuckBit) {
    const uint64_t region = 2 * c_mib;
    std::vector<uint32_t> ref7(c_mib / 4);
    for (size_t i = 0; i < ref7.size(); ++i) ref7[i] = uint32_t(i * 2654435761u);
    // Word 16 sits at byte 64, where the test7 cases put the stuck bit.
    const uint32_t r16 = ref7[16];
    unsigned zeroBit = 0, oneBit = 0;
    while (r16 >> zeroBit & 1) ++zeroBit;
    while (!(r16 >> oneBit & 1)) ++oneBit;
    // The lowest clear bit and the lowest set bit of r16 must both lie in byte 64 itself, the
    // word's lowest byte, where byte bit k is word bit k.
    ASSERT_LT(zeroBit, 8u);
    ASSERT_LT(oneBit, 8u);
    auto test5 = RefTest5Mib(true);
    // Before the move, word 16 is group 1's v = 2, with bit 0 clear. After it, word 16 holds w[8]
    // = 1, so stuck-at-0 shows only once test5_move has run.
    ASSERT_EQ(RefTest5Mib(false)[16] & 1, 0u);  // the bit does not matter before the move
    const uint64_t p10 = 0x5555555555555554ull;
    // Captured by reference in the expected lambdas and assigned before each case runs.
    uint64_t base = 0;  // set per case

    using K = QvKernelTest;
    // Lets a case name its checking kernel and pass the kernel's extra arguments after the record.
    auto chunkRec = [](K& k, const char* name, char* b, char* e, const QvErrorRecord& r, auto... a) {
        k.Check(name, b, e, r, a...);
    };
    // In each case the stuck bit changes a word whose value the pattern fixes. For example,
    // test1_read's word at offset 8 holds the low half of address base + 8, whose bit 0 is clear,
    // so the 64-bit value base + 8 reads base + 9.
    StuckCase cases[] = {
        {"test0_global_read", 4, 1, 1,
         [](K& k, char* b, char* e, const QvErrorRecord&) { k.Run("test0_global_write", 1, 1, b, e); },
         [](K& k, char* b, char* e, const QvErrorRecord& r) {
             // Word 1 gets the walk's first value, 1; bit 1 stuck at 1 makes it read 3.
             k.Run("test0_global_read", 1, 1, b, e, r.count, r.addresses, r.expected, r.current, r.secondRead);
         },
         4, [] { return 1ull; }, [] { return 3ull; }},
        {"test0_read", 4, 1, 1, [](K& k, char* b, char* e, const QvErrorRecord&) { k.Chunk("test0_write", b, e); },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) { chunkRec(k, "test0_read", b, e, r); }, 4,
         [] { return 1ull; }, [] { return 3ull; }},
        {"test1_read", 8, 0, 1,
         [](K& k, char* b, char* e, const QvErrorRecord& r) { k.Chunk("test1_write", b, e, r.count); },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) { chunkRec(k, "test1_read", b, e, r); }, 8,
         [&] { return base + 8; }, [&] { return base + 9; }},
        {"move_inv_readwrite", 0x1000, 2, 1,
         [](K& k, char* b, char* e, const QvErrorRecord&) { k.Chunk("move_inv_write", b, e, 0u); },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             // Pattern 0 is checked before ~0 is written, so bit 2 stuck at 1 reads 4 at 0x1000.
             chunkRec(k, "move_inv_readwrite", b, e, r, 0u, ~0u);
         },
         0x1000, [] { return 0ull; }, [] { return 4ull; }},
        {"move_inv_read", 0x1002, 3, 0,
         [](K& k, char* b, char* e, const QvErrorRecord&) { k.Chunk("move_inv_write", b, e, ~0u); },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) { chunkRec(k, "move_inv_read", b, e, r, ~0u); }, 0x1000,
         [] { return 0xFFFFFFFFull; }, [] { return 0xFFF7FFFFull; }},
        {"test5_check", 64, 0, 0,
         [](K& k, char* b, char* e, const QvErrorRecord&) {
             // expected names test5[17], which here equals test5[16]: the moved words 16 and 17
             // are w[8] and w[9], both v in their group.
             k.Chunk("test5_init", b, e);
             k.Chunk("test5_move", b, e);
         },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) { chunkRec(k, "test5_check", b, e, r); }, 64,
         [&] { return uint64_t(test5[17]); }, [&] { return uint64_t(test5[16] & ~1u); }},
        {"movinv32_readwrite", 0, 0, 0,
         [](K& k, char* b, char* e, const QvErrorRecord&) { k.Chunk("movinv32_write", b, e, 1u, 1u, 0u, 0); },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             // p1 = 1 with off 0 puts 1 in word 0; bit 0 stuck at 0 reads 0.
             chunkRec(k, "movinv32_readwrite", b, e, r, 1u, 1u, 0u, 0);
         },
         0, [] { return 1ull; }, [] { return 0ull; }},
        {"movinv32_read", 4, 1, 1,
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             // During the write and readwrite steps, word 1 holds 2, whose bit 1 is already set,
             // so the stuck bit shows only in the complement ~2, read as 0xFFFFFFFF.
             k.Chunk("movinv32_write", b, e, 1u, 1u, 0u, 0);
             chunkRec(k, "movinv32_readwrite", b, e, r, 1u, 1u, 0u, 0);
         },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) { chunkRec(k, "movinv32_read", b, e, r, 1u, 1u, 0u, 0); },
         4, [] { return uint64_t(~2u); }, [] { return 0xFFFFFFFFull; }},
        {"test7_readwrite", 64, zeroBit, 1,
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             // The reference lives at e, in the extra MiB outside the region under test.
             auto* ref = reinterpret_cast<uint32_t*>(e);
             ASSERT_EQ(zrMemcpy(ref, ref7.data(), c_mib, zrMemcpyHostToDevice), zrSuccess);
             k.Chunk("test7_write", b, e, ref, r.count);
         },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             chunkRec(k, "test7_readwrite", b, e, r, reinterpret_cast<uint32_t*>(e));
         },
         64, [&] { return uint64_t(r16); }, [&] { return uint64_t(r16 | 1u << zeroBit); }},
        {"test7_read", 64, oneBit, 1,
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             auto* ref = reinterpret_cast<uint32_t*>(e);
             ASSERT_EQ(zrMemcpy(ref, ref7.data(), c_mib, zrMemcpyHostToDevice), zrSuccess);
             k.Chunk("test7_write", b, e, ref, r.count);
             // As with movinv32_read: r16 already has oneBit set, so the stuck bit shows only in
             // the complement ~r16 that readwrite leaves.
             chunkRec(k, "test7_readwrite", b, e, r, ref);
         },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) {
             chunkRec(k, "test7_read", b, e, r, reinterpret_cast<uint32_t*>(e));
         },
         64, [&] { return uint64_t(~r16); }, [&] { return uint64_t(~r16 | 1u << oneBit); }},
        {"modtest_read", 12, 0, 0,
         [](K& k, char* b, char* e, const QvErrorRecord&) {
             // Offset 3 puts 0x0F0F0F0F in word 3 at byte 12; bit 0 stuck at 0 reads 0x0F0F0F0E.
             k.Chunk("modtest_write", b, e, 3u, 0x0F0F0F0Fu, 0xF0F0F0F0u);
         },
         [&](K& k, char* b, char* e, const QvErrorRecord& r) { chunkRec(k, "modtest_read", b, e, r, 3u, 0x0F0F0F0Fu); },
         12, [] { return 0x0F0F0F0Full; }, [] { return 0x0F0F0F0Eull; }},
        {"test10_readwrite", 0x100, 0, 1,
         [&](K& k, char* b, char*, const QvErrorRecord&) { k.Run("test10_write", 32, 64, b, region, p10); },
         [&](K& k, char* b, char*, const QvErrorRecord& r) {
             // p10 has bit 0 clear, so the 64-bit word at 0x100 reads p10 | 1.
             k.Run("test10_readwrite", 32, 64, b, region, p10, ~p10, r.count, r.addresses, r.expected, r.current,
                   r.secondRead);
         },
         0x100, [&] { return p10; }, [&] { return p10 | 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bit = "{\"offset\": \"" + std::to_string(c.offset) + "\", \"bit\": " + std::to_string(c.bit) +
                          ", \"value\": " + std::to_string(c.value) + "}";
        // Each case gets a host with only its own stuck bit and loads the module again.
        Start(QvSimHost(1, 16, "\"stuck_bits\": [" + bit + "]"));
        // The region must be the first allocation, because the bit's offset is counted from it.
        auto* b = static_cast<char*>(Alloc(region));
        ASSERT_NE(b, nullptr);
        char* e = b + region;
        auto* extra = static_cast<char*>(Alloc(c_mib));  // room after the region (test7's reference)
        // The extra MiB must follow the region directly, so that e is a usable 1 MiB buffer for
        // the test7 reference.
        ASSERT_EQ(extra, e);
        base = reinterpret_cast<uint64_t>(b);
        // Allocated after the region so that it does not shift the region's offsets.
        QvErrorRecord rec = NewRecord();
        c.prepare(*this, b, e, rec);
        // Some writers and the readwrite runs in prepare also get the record, so clearing it here
        // leaves only the checked kernel's findings.
        Clear(rec);
        c.check(*this, b, e, rec);
        auto got = Read(rec);
        // Exactly one error, at the stuck word.
        EXPECT_EQ(got.count, 1u);
        EXPECT_EQ(got.addresses[0], base + c.wordOffset);
        EXPECT_EQ(got.expected[0], c.expected());
        EXPECT_EQ(got.current[0], c.read());
        EXPECT_EQ(got.secondRead[0], c.read());
        // Unloaded because the next case's Start loads the module into m_module again.
        EXPECT_EQ(zrModuleUnload(m_module), zrSuccess);
    }
}

}  // namespace
