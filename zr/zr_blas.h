/* The GPU BLAS calls of the burn test, with the codes it passes.
 *
 * The burn opens the library at run time and looks the six functions up by
 * name; the function-pointer types below are what it casts them to.
 * Matrices are column-major; products are queued on the handle's stream
 * (the current device's default stream) and the call returns before the work is done.
 */
#ifndef QV_ZR_BLAS_H
#define QV_ZR_BLAS_H

#include "zr/zr_runtime.h" /* QV_ZR_INT_ENUM */

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zrblasStatus_t QV_ZR_INT_ENUM {
    ZRBLAS_STATUS_SUCCESS = 0,
    ZRBLAS_STATUS_NOT_INITIALIZED = 1,
    ZRBLAS_STATUS_ALLOC_FAILED = 3,
    ZRBLAS_STATUS_INVALID_VALUE = 7,
    ZRBLAS_STATUS_EXECUTION_FAILED = 13,
    ZRBLAS_STATUS_INTERNAL_ERROR = 14,
    ZRBLAS_STATUS_NOT_SUPPORTED = 15
} zrblasStatus_t;

typedef enum zrblasOperation_t QV_ZR_INT_ENUM {
    ZRBLAS_OP_N = 0, /* as stored */
    ZRBLAS_OP_T = 1, /* transposed */
    ZRBLAS_OP_C = 2  /* conjugate transposed (the same as T for real data) */
} zrblasOperation_t;

/* Element types of the typed product. */
typedef enum zrDataType_t QV_ZR_INT_ENUM {
    ZR_R_32F = 0,
    ZR_R_64F = 1,
    ZR_R_16F = 2 /* IEEE 754 binary16 */
} zrDataType_t;

/* How the typed product computes; it also fixes the type of alpha and beta. */
typedef enum zrblasComputeType_t QV_ZR_INT_ENUM {
    ZRBLAS_COMPUTE_16F = 68, /* half scalars, products summed in single precision */
    ZRBLAS_COMPUTE_32F = 70, /* float scalars */
    ZRBLAS_COMPUTE_64F = 72  /* double scalars */
} zrblasComputeType_t;

/* Algorithm hints; the library chooses when given the default. */
enum { ZRBLAS_GEMM_DEFAULT = -1, ZRBLAS_GEMM_DEFAULT_TENSOR_OP = 99 };

typedef struct zrblasContext* zrblasHandle_t;

const char* zrblasGetStatusString(zrblasStatus_t status);
zrblasStatus_t zrblasCreate(zrblasHandle_t* handle);
zrblasStatus_t zrblasDestroy(zrblasHandle_t handle);
zrblasStatus_t zrblasDgemm(zrblasHandle_t handle, zrblasOperation_t transa,
                           zrblasOperation_t transb, int m, int n, int k, const double* alpha,
                           const double* A, int lda, const double* B, int ldb,
                           const double* beta, double* C, int ldc);
zrblasStatus_t zrblasSgemm(zrblasHandle_t handle, zrblasOperation_t transa,
                           zrblasOperation_t transb, int m, int n, int k, const float* alpha,
                           const float* A, int lda, const float* B, int ldb, const float* beta,
                           float* C, int ldc);
zrblasStatus_t zrblasGemmEx(zrblasHandle_t handle, zrblasOperation_t transa,
                            zrblasOperation_t transb, int m, int n, int k, const void* alpha,
                            const void* A, zrDataType_t Atype, int lda, const void* B,
                            zrDataType_t Btype, int ldb, const void* beta, void* C,
                            zrDataType_t Ctype, int ldc, zrblasComputeType_t computeType,
                            int algo);

typedef const char* (*zrblasGetStatusString_fn)(zrblasStatus_t);
typedef zrblasStatus_t (*zrblasCreate_fn)(zrblasHandle_t*);
typedef zrblasStatus_t (*zrblasDestroy_fn)(zrblasHandle_t);
typedef zrblasStatus_t (*zrblasDgemm_fn)(zrblasHandle_t, zrblasOperation_t, zrblasOperation_t,
                                         int, int, int, const double*, const double*, int,
                                         const double*, int, const double*, double*, int);
typedef zrblasStatus_t (*zrblasSgemm_fn)(zrblasHandle_t, zrblasOperation_t, zrblasOperation_t,
                                         int, int, int, const float*, const float*, int,
                                         const float*, int, const float*, float*, int);
typedef zrblasStatus_t (*zrblasGemmEx_fn)(zrblasHandle_t, zrblasOperation_t,
                                          zrblasOperation_t, int, int, int, const void*,
                                          const void*, zrDataType_t, int, const void*,
                                          zrDataType_t, int, const void*, void*, zrDataType_t,
                                          int, zrblasComputeType_t, int);

#ifdef __cplusplus
}
#endif

#endif
