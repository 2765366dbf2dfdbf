// Extensions of the compute-runtime stand-in for the BLAS stand-in, the tests
// and the benchmarks. Not part of the runtime interface: device tests never
// call them.
#ifndef QV_SIM_ZRRUNTIME_ZRSIM_H
#define QV_SIM_ZRRUNTIME_ZRSIM_H

#include <stddef.h>

#include "zr/zr_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits for all queued work, frees every allocation, stream, event, context
 * and module, and reads QV_SIM_DESCRIPTION again. Only for callers that know
 * no other thread uses the runtime. Returns zrErrorInitializationError when
 * the description cannot be used (every later call then fails the same way). */
_zrError_t zrsimReload(void);

/* The failing-call knob for a function of another library: 0, or the error
 * that this call of function must return (*async set when the error is to
 * surface at the next synchronisation instead). */
int zrsimInjectedError(const char* function, int* async);

/* Records err as the current device's asynchronous error. */
void zrsimSetAsyncError(_zrError_t err);

/* The fraction of the work that products of the BLAS stand-in compute. */
double zrsimBlasWorkScale(void);

/* Queues work(user) on stream (0: the current device's default stream); the
 * work runs on the stream's worker in order with the stream's other work and
 * returns 0 or an error that surfaces at the next synchronisation. On a die
 * with stuck bits it counts as a write of the die's memory, which the bits'
 * refresh waits for: it must not wait for the die's other work or allocations. */
_zrError_t zrsimEnqueueHostWork(zrStream_t stream, int (*work)(void*), void* user);

/* zrSuccess when [ptr, ptr + bytes) lies inside one device or managed
 * allocation that the current device can reach. */
_zrError_t zrsimCheckDeviceRange(const void* ptr, size_t bytes);

/* The current device of the calling thread. */
int zrsimCurrentDevice(void);

#ifdef __cplusplus
}
#endif

#endif
