// The BLAS stand-in: products against a plain triple loop, queued on the
// default stream, checked arguments, half-precision rounding, and the library
// as the burn opens it (by path, six names).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/zrblas/half.h"
#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "zr/zr_blas.h"

namespace {

using qvtest::QvSimHost;
using qvtest::QvSimRuntimeTest;

// Column-major reference: C = alpha op(A) op(B) + beta C.
template <class T>
std::vector<double> RefGemm(bool ta, bool tb, int m, int n, int k, double alpha, const std::vector<T>& A, int lda,
                            const std::vector<T>& B, int ldb, double beta, const std::vector<T>& C, int ldc) {
    // out covers all of C's storage, ldc × n, but only rows below m are written; the padding rows
    // ldc - m stay zero, so callers compare those rows against the original C rather than against
    // out.
    std::vector<double> out(size_t(ldc) * n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int p = 0; p < k; ++p) {
                // With ta set, op(A) is A transposed, so op(A)(i, p) is A(p, i), stored in column
                // i at A[i * lda + p]; otherwise it is column p at A[p * lda + i]. For lda 9, i 2,
                // p 4 the transposed read is A[22].
                double a = ta ? double(A[size_t(i) * lda + p]) : double(A[size_t(p) * lda + i]);
                // B follows the same rule: with tb set, op(B)(p, j) is B(j, p), stored in column p
                // at B[p * ldb + j].
                double b = tb ? double(B[size_t(p) * ldb + j]) : double(B[size_t(j) * ldb + p]);
                sum += a * b;
            }
            // The sum and the scaling are done in double for every element type, so the reference
            // is at least as precise as the float and half products it checks.
            out[size_t(j) * ldc + i] = alpha * sum + beta * double(C[size_t(j) * ldc + i]);
        }
    }
    return out;
}

// Allocates device memory of the vector's byte size and copies the host data into it. Failures
// only mark the test failed, because gtest's ASSERT macros cannot be used in a function that
// returns a value.
template <class T>
T* ToDevice(const std::vector<T>& host) {
    void* d = nullptr;
    EXPECT_EQ(zrMalloc(&d, host.size() * sizeof(T)), zrSuccess);
    EXPECT_EQ(zrMemcpy(d, host.data(), host.size() * sizeof(T), zrMemcpyHostToDevice), zrSuccess);
    return static_cast<T*>(d);
}

template <class T>
std::vector<T> ToHost(const T* d, size_t n) {
    std::vector<T> out(n);
    EXPECT_EQ(zrMemcpy(out.data(), d, n * sizeof(T), zrMemcpyDeviceToHost), zrSuccess);
    return out;
}

template <class T>
std::vector<T> Values(size_t n, double seed) {
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = T(std::sin(seed + double(i)) * 0.5);
    return v;
}

class QvBlasTest : public QvSimRuntimeTest {
protected:
    void SetUp() override {
        // The handle is created after this description, so a test that describes the host again
        // has to make a new handle.
        ASSERT_EQ(Describe(QvSimHost(1, 64)), zrSuccess);
        ASSERT_EQ(zrblasCreate(&m_handle), ZRBLAS_STATUS_SUCCESS);
    }
    void TearDown() override {
        // Whatever handle m_handle holds at the end is destroyed here, including one a test made
        // to replace the fixture's; the status is not checked.
        zrblasDestroy(m_handle);
        QvSimRuntimeTest::TearDown();
    }
    zrblasHandle_t m_handle = nullptr;
};

TEST_F(QvBlasTest, DgemmAndSgemmMatchTheReference) {
    // The four cases cover every pairing of the two operations, and most use leading dimensions
    // larger than the minimum (ldc 8 for m 6, all 4 for 3 × 3 × 3) so that padding rows are
    // exercised.
    struct Case {
        zrblasOperation_t ta, tb;
        int m, n, k, lda, ldb, ldc;
    } cases[] = {
        {ZRBLAS_OP_N, ZRBLAS_OP_N, 7, 5, 3, 7, 3, 7},
        {ZRBLAS_OP_T, ZRBLAS_OP_N, 6, 4, 9, 9, 9, 8},
        {ZRBLAS_OP_N, ZRBLAS_OP_T, 5, 6, 4, 5, 6, 5},
        {ZRBLAS_OP_T, ZRBLAS_OP_T, 3, 3, 3, 4, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ta << c.tb << " " << c.m << "x" << c.n << "x" << c.k);
        const bool ta = c.ta != ZRBLAS_OP_N, tb = c.tb != ZRBLAS_OP_N;
        // A stored for op(A) = A^T is k × m, so it has m columns; otherwise k. In the second case
        // lda 9 and m 6 give 54 elements, ldb 9 and n 4 give 36, and ldc 8 and n 4 give 32.
        const size_t na = size_t(c.lda) * (ta ? c.m : c.k), nb = size_t(c.ldb) * (tb ? c.k : c.n),
                     nc = size_t(c.ldc) * c.n;
        auto A = Values<double>(na, 1), B = Values<double>(nb, 2), C = Values<double>(nc, 3);
        // The reference uses the same alpha 1.5 and beta -0.5 as the scalars passed below, on the
        // host copies made before any upload.
        auto want = RefGemm(ta, tb, c.m, c.n, c.k, 1.5, A, c.lda, B, c.ldb, -0.5, C, c.ldc);
        double alpha = 1.5, beta = -0.5;
        double *dA = ToDevice(A), *dB = ToDevice(B), *dC = ToDevice(C);
        ASSERT_EQ(zrblasDgemm(m_handle, c.ta, c.tb, c.m, c.n, c.k, &alpha, dA, c.lda, dB, c.ldb, &beta, dC, c.ldc),
                  ZRBLAS_STATUS_SUCCESS);
        auto got = ToHost(dC, nc);
        for (int j = 0; j < c.n; ++j) {
            // The loop runs to ldc, not m, so padding rows are checked too: a product that wrote
            // past row m would no longer match C's original values there.
            for (int i = 0; i < c.ldc; ++i) {
                size_t at = size_t(j) * c.ldc + i;
                EXPECT_NEAR(got[at], i < c.m ? want[at] : C[at], 1e-12) << i << "," << j;
            }
        }
        // The float inputs are the doubles rounded to float while the reference stays in double;
        // the 1e-5 tolerance covers that rounding and float arithmetic for k up to 9.
        std::vector<float> Af(A.begin(), A.end()), Bf(B.begin(), B.end()), Cf(C.begin(), C.end());
        float af = 1.5f, bf = -0.5f;
        float *fA = ToDevice(Af), *fB = ToDevice(Bf), *fC = ToDevice(Cf);
        ASSERT_EQ(zrblasSgemm(m_handle, c.ta, c.tb, c.m, c.n, c.k, &af, fA, c.lda, fB, c.ldb, &bf, fC, c.ldc),
                  ZRBLAS_STATUS_SUCCESS);
        auto gotf = ToHost(fC, nc);
        for (int j = 0; j < c.n; ++j) {
            // Unlike the double check, only rows below m are compared here.
            for (int i = 0; i < c.m; ++i) EXPECT_NEAR(gotf[size_t(j) * c.ldc + i], want[size_t(j) * c.ldc + i], 1e-5);
        }
        // All six buffers are freed at the end of each case, so every case starts with only its
        // own allocations.
        for (void* p : {(void*)dA, (void*)dB, (void*)dC, (void*)fA, (void*)fB, (void*)fC}) zrFree(p);
    }
}

TEST_F(QvBlasTest, HalfProductAsTheBurnCallsIt) {
    // A transposed (leading dimension K), B as stored, half scalars, compute type 68.
    const int M = 8, N = 6, K = 5;
    // A is stored K × M with leading dimension K, to be used transposed, and B is K × N as stored.
    // C starts as 0x7C00 in every element, the bit pattern the comment below calls infinities;
    // with beta zero none of it may reach the result, as 0 × infinity would give NaN.
    std::vector<uint16_t> A(size_t(K) * M), B(size_t(K) * N), C(size_t(M) * N, 0x7C00);
    std::vector<float> Af(A.size()), Bf(B.size()), Cz(C.size(), 0.f);
    // Af takes each float before it is rounded to half, then is overwritten below with the half's
    // value.
    for (size_t i = 0; i < A.size(); ++i) A[i] = qvsim::FloatToHalf(Af[i] = float(std::sin(double(i))));
    for (size_t i = 0; i < B.size(); ++i) B[i] = qvsim::FloatToHalf(Bf[i] = float(std::cos(double(i))));
    // The round trip through half gives the reference exactly the values the device receives, so
    // the tolerance only has to cover rounding of the result.
    for (size_t i = 0; i < A.size(); ++i) Af[i] = qvsim::HalfToFloat(A[i]);
    for (size_t i = 0; i < B.size(); ++i) Bf[i] = qvsim::HalfToFloat(B[i]);
    // With beta zero the reference uses a zero C, not the filled one, with leading dimension M.
    auto want = RefGemm(true, false, M, N, K, 1.0, Af, K, Bf, K, 0.0, Cz, M);
    // With compute type 16F the scalars are passed as half bit patterns, not floats.
    uint16_t alpha = qvsim::FloatToHalf(1.0f), beta = qvsim::FloatToHalf(0.0f);
    auto *dA = ToDevice(A), *dB = ToDevice(B), *dC = ToDevice(C);
    ASSERT_EQ(zrblasGemmEx(m_handle, ZRBLAS_OP_T, ZRBLAS_OP_N, M, N, K, &alpha, dA, ZR_R_16F, K, dB, ZR_R_16F, K,
                           &beta, dC, ZR_R_16F, M, ZRBLAS_COMPUTE_16F, ZRBLAS_GEMM_DEFAULT_TENSOR_OP),
              ZRBLAS_STATUS_SUCCESS);
    auto got = ToHost(dC, C.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(qvsim::HalfToFloat(got[i]), want[i], 4e-3) << i;  // beta 0: the infinities are gone
    }
}

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Shaped as a host-work callback: the void* is the Gate, and 0 is returned as success. The
    // predicate wait returns at once if the gate was opened before the worker got here.
    static int Wait(void* self) {
        auto* g = static_cast<Gate*>(self);
        std::unique_lock<std::mutex> lock(g->m);
        g->cv.wait(lock, [g] { return g->open; });
        return 0;
    }
};

TEST_F(QvBlasTest, ProductsAreQueuedOnTheDefaultStream) {
    std::vector<double> one(16, 1.0), zero(16, 0.0);
    double *dA = ToDevice(one), *dB = ToDevice(one), *dC = ToDevice(zero);
    Gate gate;
    // A null stream is the default stream; the gate holds it, so anything queued on it afterwards
    // waits.
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, Gate::Wait, &gate), zrSuccess);
    double alpha = 1, beta = 0;
    ASSERT_EQ(zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 4, 4, 4, &alpha, dA, 4, dB, 4, &beta, dC, 4),
              ZRBLAS_STATUS_SUCCESS);  // returns while the stream is held
    zrEvent_t e;
    ASSERT_EQ(zrEventCreate(&e), zrSuccess);
    // The event is recorded behind the product on the same stream, so it cannot be complete while
    // the gate holds.
    ASSERT_EQ(zrEventRecord(e, nullptr), zrSuccess);
    EXPECT_EQ(zrEventQuery(e), zrErrorNotReady);
    EXPECT_EQ(dC[0], 0.0);  // device memory is host memory in the stand-in
    {
        // open is set under the mutex so the waiting worker either sees it before it sleeps or is
        // woken by the notify that follows.
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    ASSERT_EQ(zrEventSynchronize(e), zrSuccess);
    // All-ones 4 × 4 operands with k 4 make every element of C a sum of four ones, 4.0.
    EXPECT_EQ(ToHost(dC, 16), std::vector<double>(16, 4.0));
    EXPECT_EQ(zrEventDestroy(e), zrSuccess);
}

TEST_F(QvBlasTest, ArgumentsAreChecked) {
    std::vector<double> v(64, 1.0);
    double *d = ToDevice(v), alpha = 1, beta = 0;
    // host is a stack array that no allocation holds, used as an operand that is not device
    // memory.
    double host[64] = {};
    // Each status is taken when the array is initialized, so all six calls have run before any is
    // checked. lda 3 is below m 4, and 8 × 600 with ldc 8 needs 4800 doubles while d holds 64.
    struct Case {
        const char* what;
        zrblasStatus_t status;
    } cases[] = {
        {"negative m", zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, -1, 2, 2, &alpha, d, 2, d, 2, &beta, d, 2)},
        {"lda below m", zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 4, 2, 2, &alpha, d, 3, d, 2, &beta, d, 4)},
        {"unknown operation", zrblasDgemm(m_handle, zrblasOperation_t(5), ZRBLAS_OP_N, 2, 2, 2, &alpha, d, 2, d, 2,
                                          &beta, d, 2)},
        {"null alpha", zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 2, 2, 2, nullptr, d, 2, d, 2, &beta, d, 2)},
        {"host operand", zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 2, 2, 2, &alpha, host, 2, d, 2, &beta, d, 2)},
        {"past the allocation", zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 8, 600, 8, &alpha, d, 8, d, 8,
                                            &beta, d, 8)},
    };
    // Every bad argument gives the same status, INVALID_VALUE.
    for (const auto& c : cases) EXPECT_EQ(c.status, ZRBLAS_STATUS_INVALID_VALUE) << c.what;
    // Operand types that do not match (64F A, 32F B) are reported as NOT_SUPPORTED, not as an
    // invalid value.
    EXPECT_EQ(zrblasGemmEx(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 2, 2, 2, &alpha, d, ZR_R_64F, 2, d, ZR_R_32F, 2, &beta,
                           d, ZR_R_64F, 2, ZRBLAS_COMPUTE_64F, -1),
              ZRBLAS_STATUS_NOT_SUPPORTED);
    // Matching 64F operands with a 16F compute type are also NOT_SUPPORTED.
    EXPECT_EQ(zrblasGemmEx(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 2, 2, 2, &alpha, d, ZR_R_64F, 2, d, ZR_R_64F, 2, &beta,
                           d, ZR_R_64F, 2, ZRBLAS_COMPUTE_16F, -1),
              ZRBLAS_STATUS_NOT_SUPPORTED);
    zrblasHandle_t gone;
    ASSERT_EQ(zrblasCreate(&gone), ZRBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zrblasDestroy(gone), ZRBLAS_STATUS_SUCCESS);
    // A destroyed handle gives NOT_INITIALIZED both for a product and for a second destroy.
    EXPECT_EQ(zrblasDgemm(gone, ZRBLAS_OP_N, ZRBLAS_OP_N, 2, 2, 2, &alpha, d, 2, d, 2, &beta, d, 2),
              ZRBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zrblasDestroy(gone), ZRBLAS_STATUS_NOT_INITIALIZED);
    // Known statuses give their own enumerator name as the string; any other value gives
    // "<unknown>".
    EXPECT_STREQ(zrblasGetStatusString(ZRBLAS_STATUS_INVALID_VALUE), "ZRBLAS_STATUS_INVALID_VALUE");
    EXPECT_STREQ(zrblasGetStatusString(zrblasStatus_t(99)), "<unknown>");
}

TEST_F(QvBlasTest, KnobsScaleTheWorkAndFailCalls) {
    // work_scale 0.125 shrinks each product, and the fail entry makes the first zrblasSgemm call
    // fail with error 13.
    ASSERT_EQ(Describe(QvSimHost(1, 64, "",
                                 R"("work_scale": 0.125, "fail": [{"function": "zrblasSgemm", "nth": 1, "error": 13}])")),
              zrSuccess);
    zrblasDestroy(m_handle);  // the fixture's handle, made before the new description
    // The new handle is the one TearDown destroys.
    ASSERT_EQ(zrblasCreate(&m_handle), ZRBLAS_STATUS_SUCCESS);
    std::vector<double> one(64, 1.0), zero(64, 0.0);
    double *dA = ToDevice(one), *dB = ToDevice(one), *dC = ToDevice(zero), alpha = 1, beta = 0;
    // 8 x 8 x 8 at an eighth of the work: the leading 4 x 4 block with k = 4.
    ASSERT_EQ(zrblasDgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 8, 8, 8, &alpha, dA, 8, dB, 8, &beta, dC, 8),
              ZRBLAS_STATUS_SUCCESS);
    // Halving each of m, n and k gives 0.5³ = 0.125 of the work. Elements (0, 0) and (3, 3) lie
    // inside the 4 × 4 block and sum four ones; row 4 of column 0 and row 0 of column 4 lie
    // outside it and keep C's zero.
    auto c = ToHost(dC, 64);
    EXPECT_EQ(c[0], 4.0);
    EXPECT_EQ(c[3 * 8 + 3], 4.0);
    EXPECT_EQ(c[4], 0.0);
    EXPECT_EQ(c[4 * 8], 0.0);
    float af = 1, bf = 0;
    // The double buffers are reinterpreted as float only to have device pointers that fit a 1 × 1
    // product. This first Sgemm call is the one the fail entry names, and its error 13 comes back
    // as EXECUTION_FAILED.
    EXPECT_EQ(zrblasSgemm(m_handle, ZRBLAS_OP_N, ZRBLAS_OP_N, 1, 1, 1, &af, reinterpret_cast<float*>(dA), 1,
                          reinterpret_cast<float*>(dB), 1, &bf, reinterpret_cast<float*>(dC), 1),
              ZRBLAS_STATUS_EXECUTION_FAILED);
}

// 65519 still rounds down to 0x7BFF, the largest finite half, while 65520 and above round to
// 0x7C00. NaN is expected to give the single pattern 0x7FFF.
TEST(QvHalfTest, RoundsToNearestEven) {
    struct Case {
        float f;
        uint16_t h;
    } cases[] = {
        {1.0f, 0x3C00},        {-2.0f, 0xC000},     {65504.0f, 0x7BFF},   {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},    {1e9f, 0x7C00},      {-1e9f, 0xFC00},      {0.0f, 0x0000},
        {-0.0f, 0x8000},       {5.9604645e-8f, 0x0001} /* 2^-24 */,       {2.9802322e-8f, 0x0000} /* 2^-25, tie */,
        {8.940697e-8f, 0x0002} /* 1.5 * 2^-24, tie to even */,            {6.1035156e-5f, 0x0400} /* 2^-14 */,
        {1.00048828125f, 0x3C00} /* halfway, stays even */,               {1.00146484375f, 0x3C02} /* up to even */,
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
    };
    for (const auto& c : cases) EXPECT_EQ(qvsim::FloatToHalf(c.f), c.h) << c.f;
    // The loop covers zero, the subnormals and every normal positive half, 0x7C00 patterns in all;
    // ASSERT stops at the first failure instead of printing thousands.
    for (uint32_t h = 0; h < 0x7C00; ++h) {  // every finite positive half survives the round trip
        ASSERT_EQ(qvsim::FloatToHalf(qvsim::HalfToFloat(uint16_t(h))), h);
    }
}

TEST(QvBlasLibraryTest, TheBurnFindsItsSixFunctionsByName) {
    // The path comes from the QV_ZRBLAS_PATH macro; if the library cannot be opened, the dlerror
    // text is printed with the failure.
    void* lib = dlopen(QV_ZRBLAS_PATH, RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"zrblasGetStatusString", "zrblasCreate", "zrblasDgemm", "zrblasSgemm", "zrblasGemmEx",
                             "zrblasDestroy"}) {
        // A name that does not resolve is reported by name, and the loop still checks the rest.
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    }
    // The library is closed only after all six lookups.
    dlclose(lib);
}

}  // namespace
