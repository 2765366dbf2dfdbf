// libzrblas.so: the stand-in for the maker's GPU BLAS. Products are checked
// like the real library checks them, then queued on the current device's
// default stream and computed there by OpenBLAS; half precision is converted
// to single precision and back.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "sim/zrblas/half.h"
#include "sim/zrruntime/zrsim.h"
#include "zr/zr_blas.h"

// Records the device that was current when zrblasCreate ran.
struct zrblasContext {
    int device;
};

namespace {

// Destroyed when the library is unloaded: the burn opens and closes it per run,
// and every handle is destroyed before that.
std::mutex s_handleMutex;
// Built on first use; s_handleMutex guards every access to the set.
std::set<zrblasHandle_t>& Handles() {
    static std::set<zrblasHandle_t> handles;
    return handles;
}

// A pointer counts as live only while it is in the set, so a destroyed or foreign handle gets
// NOT_INITIALIZED without being dereferenced.
bool Live(zrblasHandle_t h) {
    std::lock_guard<std::mutex> lock(s_handleMutex);
    return h && Handles().count(h);
}

// 0, or the status the failing-call knob gives this call.
zrblasStatus_t Injected(const char* function) {
    int async = 0;
    // With async set, the error is recorded through zrsimSetAsyncError and this call reports
    // success. Otherwise the injected number becomes the status directly.
    int e = zrsimInjectedError(function, &async);
    if (e == 0) return ZRBLAS_STATUS_SUCCESS;
    if (async) {
        zrsimSetAsyncError(_zrError_t(e));
        return ZRBLAS_STATUS_SUCCESS;
    }
    return zrblasStatus_t(e);
}

// The shape exactly as the caller passed it; ta and tb decide which of m, n and k are the stored
// rows and columns.
struct QvGemmShape {
    zrblasOperation_t ta, tb;
    int m, n, k, lda, ldb, ldc;
};

// For example, with ta = T, m = 4 and k = 6, A is stored as 6 x 4, so RowsA is 6 and ColsA is 4.
int RowsA(const QvGemmShape& s) { return s.ta == ZRBLAS_OP_N ? s.m : s.k; }
int ColsA(const QvGemmShape& s) { return s.ta == ZRBLAS_OP_N ? s.k : s.m; }
int RowsB(const QvGemmShape& s) { return s.tb == ZRBLAS_OP_N ? s.k : s.n; }
int ColsB(const QvGemmShape& s) { return s.tb == ZRBLAS_OP_N ? s.n : s.k; }

// Elements a column-major matrix of rows x cols with leading dimension ld spans.
size_t Extent(int rows, int cols, int ld) {
    // An empty matrix spans nothing, so no pointer check is needed for it.
    if (rows == 0 || cols == 0) return 0;
    // Every column but the last takes a full ld; the last needs only its rows. For 3 rows, 4
    // columns and ld 5 this gives 5 * 3 + 3 = 18 elements.
    return size_t(ld) * size_t(cols - 1) + size_t(rows);
}

// OP_C is accepted and, for these real types, computed as a plain transpose (see Trans).
bool ValidOp(zrblasOperation_t op) { return op == ZRBLAS_OP_N || op == ZRBLAS_OP_T || op == ZRBLAS_OP_C; }

zrblasStatus_t CheckShape(const QvGemmShape& s, const void* alpha, const void* beta) {
    if (!ValidOp(s.ta) || !ValidOp(s.tb) || s.m < 0 || s.n < 0 || s.k < 0 || !alpha || !beta) {
        return ZRBLAS_STATUS_INVALID_VALUE;
    }
    // Each leading dimension must be at least the stored row count and never below 1, so with ta =
    // N and m = 0, lda = 0 is still refused.
    if (s.lda < std::max(1, RowsA(s)) || s.ldb < std::max(1, RowsB(s)) || s.ldc < std::max(1, s.m)) {
        return ZRBLAS_STATUS_INVALID_VALUE;
    }
    return ZRBLAS_STATUS_SUCCESS;
}

// The operands must lie in memory the current device reaches.
zrblasStatus_t CheckOperands(const QvGemmShape& s, const void* A, const void* B, const void* C, size_t elem) {
    // Extents are counted in elements; the check turns them into bytes with elem.
    struct {
        const void* p;
        size_t n;
    } spans[] = {{A, Extent(RowsA(s), ColsA(s), s.lda)},
                 {B, Extent(RowsB(s), ColsB(s), s.ldb)},
                 {C, Extent(s.m, s.n, s.ldc)}};
    for (const auto& x : spans) {
        // Operands with zero extent are skipped, so they may be null.
        if (x.n && zrsimCheckDeviceRange(x.p, x.n * elem) != zrSuccess) return ZRBLAS_STATUS_INVALID_VALUE;
    }
    return ZRBLAS_STATUS_SUCCESS;
}

// The work scale computes the leading part of each dimension, so that the
// work shrinks by the scale.
QvGemmShape Scaled(QvGemmShape s) {
    // The cube root is used because the work grows as m * n * k. A scale of 0.125 gives f = 0.5,
    // so 100 x 100 x 100 becomes 50 x 50 x 50, an eighth of the work. A scale of 1 or more leaves
    // the shape alone.
    double f = std::cbrt(zrsimBlasWorkScale());
    if (f >= 1.0) return s;
    // A nonzero dimension never drops below 1. The leading dimensions stay the same, so the
    // product uses the top-left blocks and writes only the top-left part of C.
    auto cut = [f](int d) { return d == 0 ? 0 : std::max(1, int(std::lround(double(d) * f))); };
    s.m = cut(s.m);
    s.n = cut(s.n);
    s.k = cut(s.k);
    return s;
}

// OP_T and OP_C both map to CblasTrans.
CBLAS_TRANSPOSE Trans(zrblasOperation_t op) { return op == ZRBLAS_OP_N ? CblasNoTrans : CblasTrans; }

// Owns the heap function: runs it once, deletes it, and always reports 0.
int RunQueued(void* user) {
    auto* work = static_cast<std::function<void()>*>(user);
    (*work)();
    delete work;
    return 0;
}

zrblasStatus_t Queue(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    // The call returns before the product runs. The heap copy is freed here only when the enqueue
    // fails; otherwise RunQueued frees it.
    if (zrsimEnqueueHostWork(nullptr, RunQueued, heap) != zrSuccess) {
        delete heap;
        return ZRBLAS_STATUS_EXECUTION_FAILED;
    }
    return ZRBLAS_STATUS_SUCCESS;
}

// One overload per real type, so that the queued product below is written once.
void Gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, double alpha, const double* A, int lda,
          const double* B, int ldb, double beta, double* C, int ldc) {
    cblas_dgemm(CblasColMajor, ta, tb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

void Gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, float alpha, const float* A, int lda,
          const float* B, int ldb, float beta, float* C, int ldc) {
    cblas_sgemm(CblasColMajor, ta, tb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

template <typename T>
zrblasStatus_t QueueGemm(const QvGemmShape& s, T alpha, const T* A, const T* B, T beta, T* C) {
    QvGemmShape r = Scaled(s);
    // The scalars are captured by value, so the caller's alpha and beta may change after return.
    // Pointers and the scaled shape are also copied. With k = 0 the call still runs and C is only
    // scaled by beta.
    return Queue([=] {
        if (r.m && r.n) Gemm(Trans(r.ta), Trans(r.tb), r.m, r.n, r.k, alpha, A, r.lda, B, r.ldb, beta, C, r.ldc);
    });
}

// The checks and queueing zrblasDgemm and zrblasSgemm share.
template <typename T>
zrblasStatus_t CheckedGemm(const char* function, zrblasHandle_t handle, const QvGemmShape& s, const T* alpha,
                           const T* A, const T* B, const T* beta, T* C) {
    // An injected status wins over every later check, even for a bad handle, because it is tested
    // first.
    if (zrblasStatus_t e = Injected(function)) return e;
    if (!Live(handle)) return ZRBLAS_STATUS_NOT_INITIALIZED;
    if (zrblasStatus_t e = CheckShape(s, alpha, beta)) return e;
    if (zrblasStatus_t e = CheckOperands(s, A, B, C, sizeof(T))) return e;
    // alpha and beta are dereferenced only after CheckShape has refused null.
    return QueueGemm(s, *alpha, A, B, *beta, C);
}

// Packs into leading dimension rows. With rows 2 and ld 5, element (row 1, column 3) is read from
// index 16 and stored at index 7.
std::vector<float> Widen(const uint16_t* p, int rows, int cols, int ld) {
    std::vector<float> out(size_t(rows) * size_t(cols));
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) out[size_t(c) * rows + r] = qvsim::HalfToFloat(p[size_t(c) * ld + r]);
    }
    return out;
}

zrblasStatus_t QueueHgemm(const QvGemmShape& s, float alpha, const uint16_t* A, const uint16_t* B, float beta,
                          uint16_t* C) {
    QvGemmShape r = Scaled(s);
    return Queue([=] {
        if (!r.m || !r.n) return;
        // Packed single-precision copies of the operands (leading dimension = rows).
        std::vector<float> a = Widen(A, RowsA(r), ColsA(r), r.lda);
        std::vector<float> b = Widen(B, RowsB(r), ColsB(r), r.ldb);
        // When beta is zero the old C is not needed, so a zeroed buffer replaces widening it.
        std::vector<float> c = beta == 0.0f ? std::vector<float>(size_t(r.m) * r.n) : Widen(C, r.m, r.n, r.ldc);
        cblas_sgemm(CblasColMajor, Trans(r.ta), Trans(r.tb), r.m, r.n, r.k, alpha, a.data(),
                    std::max(1, RowsA(r)), b.data(), std::max(1, RowsB(r)), beta, c.data(), r.m);
        // Only the m x n block is rounded back to half; C's elements between m and ldc are left as
        // they were.
        for (int col = 0; col < r.n; ++col) {
            for (int row = 0; row < r.m; ++row) {
                C[size_t(col) * r.ldc + row] = qvsim::FloatToHalf(c[size_t(col) * r.m + row]);
            }
        }
    });
}

// Every type other than 64F and 32F counts as 2 bytes; zrblasGemmEx has already limited the types
// to 16F, 32F and 64F before calling this.
size_t ElementBytes(zrDataType_t t) { return t == ZR_R_64F ? 8 : t == ZR_R_32F ? 4 : 2; }

}  // namespace

extern "C" {

const char* zrblasGetStatusString(zrblasStatus_t status) {
    switch (status) {
    case ZRBLAS_STATUS_SUCCESS: return "ZRBLAS_STATUS_SUCCESS";
    case ZRBLAS_STATUS_NOT_INITIALIZED: return "ZRBLAS_STATUS_NOT_INITIALIZED";
    case ZRBLAS_STATUS_ALLOC_FAILED: return "ZRBLAS_STATUS_ALLOC_FAILED";
    case ZRBLAS_STATUS_INVALID_VALUE: return "ZRBLAS_STATUS_INVALID_VALUE";
    case ZRBLAS_STATUS_EXECUTION_FAILED: return "ZRBLAS_STATUS_EXECUTION_FAILED";
    case ZRBLAS_STATUS_INTERNAL_ERROR: return "ZRBLAS_STATUS_INTERNAL_ERROR";
    case ZRBLAS_STATUS_NOT_SUPPORTED: return "ZRBLAS_STATUS_NOT_SUPPORTED";
    }
    // Reached for any status value outside the listed constants.
    return "<unknown>";
}

zrblasStatus_t zrblasCreate(zrblasHandle_t* handle) {
    if (zrblasStatus_t e = Injected("zrblasCreate")) return e;
    if (!handle) return ZRBLAS_STATUS_INVALID_VALUE;
    // The device current at this moment is kept. *handle is written only on success.
    auto* h = new zrblasContext{zrsimCurrentDevice()};
    std::lock_guard<std::mutex> lock(s_handleMutex);
    Handles().insert(h);
    *handle = h;
    return ZRBLAS_STATUS_SUCCESS;
}

zrblasStatus_t zrblasDestroy(zrblasHandle_t handle) {
    if (zrblasStatus_t e = Injected("zrblasDestroy")) return e;
    {
        std::lock_guard<std::mutex> lock(s_handleMutex);
        // A null, foreign or already destroyed handle gives NOT_INITIALIZED. After the erase no
        // other call can find the pointer, so it is freed outside the lock.
        if (!handle || !Handles().erase(handle)) return ZRBLAS_STATUS_NOT_INITIALIZED;
    }
    delete handle;
    return ZRBLAS_STATUS_SUCCESS;
}

zrblasStatus_t zrblasDgemm(zrblasHandle_t handle, zrblasOperation_t transa, zrblasOperation_t transb, int m, int n,
                           int k, const double* alpha, const double* A, int lda, const double* B, int ldb,
                           const double* beta, double* C, int ldc) {
    QvGemmShape s{transa, transb, m, n, k, lda, ldb, ldc};
    return CheckedGemm("zrblasDgemm", handle, s, alpha, A, B, beta, C);
}

zrblasStatus_t zrblasSgemm(zrblasHandle_t handle, zrblasOperation_t transa, zrblasOperation_t transb, int m, int n,
                           int k, const float* alpha, const float* A, int lda, const float* B, int ldb,
                           const float* beta, float* C, int ldc) {
    QvGemmShape s{transa, transb, m, n, k, lda, ldb, ldc};
    return CheckedGemm("zrblasSgemm", handle, s, alpha, A, B, beta, C);
}

zrblasStatus_t zrblasGemmEx(zrblasHandle_t handle, zrblasOperation_t transa, zrblasOperation_t transb, int m, int n,
                            int k, const void* alpha, const void* A, zrDataType_t Atype, int lda, const void* B,
                            zrDataType_t Btype, int ldb, const void* beta, void* C, zrDataType_t Ctype, int ldc,
                            zrblasComputeType_t computeType, int /*algo: a hint, the library chooses*/) {
    if (zrblasStatus_t e = Injected("zrblasGemmEx")) return e;
    if (!Live(handle)) return ZRBLAS_STATUS_NOT_INITIALIZED;
    QvGemmShape s{transa, transb, m, n, k, lda, ldb, ldc};
    if (zrblasStatus_t e = CheckShape(s, alpha, beta)) return e;
    // All three types must be equal and one of 16F, 32F or 64F; any other mix is NOT_SUPPORTED.
    if (Atype != Btype || Btype != Ctype) return ZRBLAS_STATUS_NOT_SUPPORTED;
    if (Atype != ZR_R_16F && Atype != ZR_R_32F && Atype != ZR_R_64F) return ZRBLAS_STATUS_NOT_SUPPORTED;
    if (zrblasStatus_t e = CheckOperands(s, A, B, C, ElementBytes(Atype))) return e;
    switch (computeType) {
    case ZRBLAS_COMPUTE_16F:
        if (Atype != ZR_R_16F) return ZRBLAS_STATUS_NOT_SUPPORTED;
        // 16F compute needs half data and reads alpha and beta as halves, then runs the same
        // single-precision path as 32F.
        return QueueHgemm(s, qvsim::HalfToFloat(*static_cast<const uint16_t*>(alpha)), static_cast<const uint16_t*>(A),
                          static_cast<const uint16_t*>(B), qvsim::HalfToFloat(*static_cast<const uint16_t*>(beta)),
                          static_cast<uint16_t*>(C));
    case ZRBLAS_COMPUTE_32F:
        // Half data under 32F compute takes alpha and beta as floats.
        if (Atype == ZR_R_16F) {
            return QueueHgemm(s, *static_cast<const float*>(alpha), static_cast<const uint16_t*>(A),
                              static_cast<const uint16_t*>(B), *static_cast<const float*>(beta),
                              static_cast<uint16_t*>(C));
        }
        if (Atype != ZR_R_32F) return ZRBLAS_STATUS_NOT_SUPPORTED;
        return QueueGemm<float>(s, *static_cast<const float*>(alpha), static_cast<const float*>(A),
                          static_cast<const float*>(B), *static_cast<const float*>(beta), static_cast<float*>(C));
    case ZRBLAS_COMPUTE_64F:
        if (Atype != ZR_R_64F) return ZRBLAS_STATUS_NOT_SUPPORTED;
        return QueueGemm<double>(s, *static_cast<const double*>(alpha), static_cast<const double*>(A),
                          static_cast<const double*>(B), *static_cast<const double*>(beta), static_cast<double*>(C));
    }
    // Any computeType value other than the three handled ones.
    return ZRBLAS_STATUS_NOT_SUPPORTED;
}

}  // extern "C"
