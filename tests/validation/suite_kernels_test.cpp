// The bandwidth-engine and PCIe-atomic kernels against plain references, and
// the device knobs they meet: atomics that are dropped or not atomic, and the
// work scale of the heaviest kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/validation/kernel_test_support.h"

namespace {

using qvtest::c_mib;
using qvtest::QvKernelTest;
using qvtest::QvSimHost;

constexpr int c_n = 1024;

class QvSuiteKernelTest : public QvKernelTest {};

TEST_F(QvSuiteKernelTest, FillCheckAndCopyFollowThePattern) {
    Start(QvSimHost(2, 16), QvValidationSuite_bc);
    const uint64_t words = 5000;  // not a multiple of the block size
    auto* a = static_cast<uint32_t*>(Alloc(words * 4));
    auto* count = static_cast<uint32_t*>(Alloc(4));
    auto* pattern = static_cast<uint32_t*>(Alloc(4));
    const uint32_t p = 0x9E3779B9u;
    ASSERT_EQ(zrMemcpy(pattern, &p, 4, zrMemcpyHostToDevice), zrSuccess);
    ASSERT_EQ(zrMemset(count, 0, 4), zrSuccess);
    const unsigned grid = unsigned((words + 255) / 256);
    Run("fill_pattern", grid, 256, a, p, words);
    auto got = Words<uint32_t>(a, words * 4);
    for (uint64_t i = 0; i < words; ++i) ASSERT_EQ(got[i], i % 2 ? ~p : p) << i;

    Run("check_pattern", grid, 256, a, words, count, static_cast<const uint32_t*>(pattern));
    EXPECT_EQ(Words<uint32_t>(count, 4)[0], 0u);
    const uint32_t wrong[2] = {1, 2};
    ASSERT_EQ(zrMemcpy(a + 10, wrong, 8, zrMemcpyHostToDevice), zrSuccess);
    Run("check_pattern", grid, 256, a, words, count, static_cast<const uint32_t*>(pattern));
    EXPECT_EQ(Words<uint32_t>(count, 4)[0], 2u);

    // The copy into the other die's memory, launched on die 0 (peer access).
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    auto* b = static_cast<uint32_t*>(Alloc(words * 4));
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    Run("bwt_kernel_copy", grid, 256, a, b, words);
    EXPECT_EQ(Words<uint32_t>(b, words * 4), Words<uint32_t>(a, words * 4));
}

TEST_F(QvSuiteKernelTest, CheckPatternCountsAStuckBit) {
    Start(QvSimHost(1, 16, R"("stuck_bits": [{"offset": "0x2001", "bit": 7, "value": 1}])"), QvValidationSuite_bc);
    const uint64_t words = 4096;
    auto* a = static_cast<uint32_t*>(Alloc(words * 4));
    auto* count = static_cast<uint32_t*>(Alloc(4));
    auto* pattern = static_cast<uint32_t*>(Alloc(4));
    const uint32_t p = 0;
    ASSERT_EQ(zrMemcpy(pattern, &p, 4, zrMemcpyHostToDevice), zrSuccess);
    ASSERT_EQ(zrMemset(count, 0, 4), zrSuccess);
    Run("fill_pattern", 16, 256, a, p, words);
    Run("check_pattern", 16, 256, a, words, count, static_cast<const uint32_t*>(pattern));
    EXPECT_EQ(Words<uint32_t>(count, 4)[0], 1u);
    EXPECT_EQ(Words<uint32_t>(a + 0x800, 4)[0], 0x8000u);  // word 0x800 (even): p with bit 15 stuck at 1
}

template <class T>
struct AtomicRun {
    T word;
    std::vector<T> results;
};

class QvAtomicKernelTest : public QvKernelTest {
public:
    // Runs kernel with the standard geometry (4 x 256) on a word in the given memory.
    template <class T>
    AtomicRun<T> Launch(const char* kernel, bool withResults, bool pinnedWord = false) {
        void* word = nullptr;
        if (pinnedWord) {
            EXPECT_EQ(zrMallocHost(&word, sizeof(T), 0), zrSuccess);
            *static_cast<T*>(word) = 0;
        } else {
            word = Alloc(sizeof(T));
            EXPECT_EQ(zrMemset(word, 0, sizeof(T)), zrSuccess);
        }
        void* results = nullptr;
        EXPECT_EQ(zrMallocManaged(&results, c_n * sizeof(T), 1), zrSuccess);
        std::fill_n(static_cast<T*>(results), c_n, T(-1));
        if (withResults) {
            Run(kernel, 4, 256, static_cast<T*>(word), static_cast<T*>(results), c_n);
        } else {
            Run(kernel, 4, 256, static_cast<T*>(word), c_n);
        }
        AtomicRun<T> out;
        EXPECT_EQ(zrMemcpy(&out.word, word, sizeof(T), zrMemcpyDefault), zrSuccess);
        out.results.assign(static_cast<T*>(results), static_cast<T*>(results) + c_n);
        EXPECT_EQ(zrFree(results), zrSuccess);
        EXPECT_EQ(pinnedWord ? zrFreeHost(word) : zrFree(word), zrSuccess);
        return out;
    }

    template <class T>
    void ExpectAtomic(const char* add, const char* cas, const char* swap) {
        SCOPED_TRACE(add);
        EXPECT_EQ(Launch<T>(add, false).word, T(c_n));
        EXPECT_EQ(Launch<T>(add, false, true).word, T(c_n));  // a word in pinned host memory
        auto c = Launch<T>(cas, true);
        EXPECT_EQ(c.word, T(1));
        EXPECT_EQ(std::count(c.results.begin(), c.results.end(), T(0)), 1);
        EXPECT_EQ(std::count(c.results.begin(), c.results.end(), T(1)), c_n - 1);
        auto s = Launch<T>(swap, true);
        // Every value the word held is returned once: the initial 0 and every
        // global index but the last one stored.
        std::vector<T> held = s.results;
        held.push_back(s.word);
        std::sort(held.begin(), held.end());
        std::vector<T> want{0};
        for (int g = 0; g < c_n; ++g) want.push_back(T(g));
        EXPECT_EQ(held, want);
    }
};

TEST_F(QvAtomicKernelTest, AddCasAndSwapAreAtomic) {
    Start(QvSimHost(), QvPcieAtomicTest_bc);
    ExpectAtomic<int>("gpu_atomic_add", "gpu_atomic_cas", "gpu_atomic_swap");
    ExpectAtomic<unsigned long long>("gpu_atomic_add_uint64", "gpu_atomic_cas_uint64", "gpu_atomic_swap_uint64");
}

TEST_F(QvAtomicKernelTest, DroppedAtomicsChangeNothing) {
    Start(QvSimHost(1, 16, R"("atomics": "dropped")"), QvPcieAtomicTest_bc);
    EXPECT_EQ(Launch<int>("gpu_atomic_add", false).word, 0);
    auto c = Launch<int>("gpu_atomic_cas", true);
    EXPECT_EQ(c.word, 0);
    EXPECT_EQ(std::count(c.results.begin(), c.results.end(), 0), c_n);  // everybody "succeeds"
    auto s = Launch<unsigned long long>("gpu_atomic_swap_uint64", true);
    EXPECT_EQ(std::count(s.results.begin(), s.results.end(), 0ull), c_n);
}

TEST_F(QvAtomicKernelTest, NonAtomicBlocksLoseEachOthersUpdates) {
    // Each of the 4 blocks works on its own copy of the word.
    Start(QvSimHost(1, 16, R"("atomics": "nonatomic")"), QvPcieAtomicTest_bc);
    EXPECT_EQ(Launch<int>("gpu_atomic_add", false).word, 256);
    auto c = Launch<unsigned long long>("gpu_atomic_cas_uint64", true);
    EXPECT_EQ(std::count(c.results.begin(), c.results.end(), 0ull), 4);
    // Each block's first thread finds the initial 0; in block 0 the second
    // thread also finds the 0 that global index 0 stored.
    auto s = Launch<int>("gpu_atomic_swap", true);
    EXPECT_EQ(std::count(s.results.begin(), s.results.end(), 0), 5);
}

TEST_F(QvSuiteKernelTest, WorkScaleRunsTheLeadingShareOfAHeavyKernel) {
    Start(QvSimHost(1, 16, "", R"("work_scale": 0.25)"));
    const uint64_t bytes = c_mib;
    auto* d = static_cast<char*>(Alloc(bytes));
    ASSERT_EQ(zrMemset(d, 0, bytes), zrSuccess);
    Run("test10_write", 8, 64, d, bytes, uint64_t(~0ull));  // 2 of 8 blocks run
    auto words = Words<uint64_t>(d, bytes);
    const size_t share = words.size() / 8;
    EXPECT_EQ(std::count(words.begin(), words.end(), ~0ull), std::ptrdiff_t(2 * share));
    EXPECT_EQ(words[2 * share - 1], ~0ull);
    EXPECT_EQ(words[2 * share], 0ull);
    // A kernel that is not among the heaviest runs whole.
    Chunk("move_inv_write", d, d + bytes, 5u);
    EXPECT_EQ(Words<uint32_t>(d, bytes).back(), 5u);
}

}  // namespace
