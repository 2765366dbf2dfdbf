/* The compute runtime calls the device tests use, with the types they pass.
 *
 * Written for this project from what the device tests rely on; it is the one
 * header the device tests, the tool and the stand-ins (sim/zrruntime,
 * sim/zrblas) include, whether the build links the maker's runtime or our
 * host-backed stand-in. It is the vendor runtime's interface, kept in its own
 * folder (zr/), below every layer that uses it. Compiles as C99 and C++.
 */
#ifndef QV_ZR_RUNTIME_H
#define QV_ZR_RUNTIME_H

#include <stddef.h>

/* Enumerations are int-sized codes; in C++ every int value is a valid value
 * of them, so codes from a newer library pass through unchanged. */
#ifdef __cplusplus
#define QV_ZR_INT_ENUM : int
#else
#define QV_ZR_INT_ENUM
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every call; 0 is success. */
typedef enum _zrError_t QV_ZR_INT_ENUM {
    zrSuccess = 0,
    zrErrorInvalidValue = 1,            /* an argument is out of range or null */
    zrErrorMemoryAllocation = 2,        /* out of device or host memory */
    zrErrorInitializationError = 3,     /* the runtime could not start */
    zrErrorInvalidDevice = 10,          /* no device with that number */
    zrErrorInvalidMemcpyDirection = 11, /* copy kind does not match the pointers */
    zrErrorInvalidConfiguration = 12,   /* launch geometry not possible */
    zrErrorInvalidResourceHandle = 13,  /* stream, event, module or function handle */
    zrErrorInvalidContext = 14,         /* context handle */
    zrErrorNotReady = 20,               /* queued work not finished yet */
    zrErrorInvalidImage = 30,           /* module image not understood */
    zrErrorNoBinaryForDevice = 31,      /* module image has no code for this device */
    zrErrorNotFound = 32,               /* unknown function name */
    zrErrorPeerAccessNotEnabled = 40,   /* another device's memory is not reachable */
    zrErrorIllegalAddress = 50,         /* a kernel touched memory it does not own */
    zrErrorLaunchFailure = 51,          /* a kernel failed while running */
    zrErrorNotSupported = 60,
    zrErrorUnknown = 99
} _zrError_t;
typedef _zrError_t zrError_t;

typedef enum zrMemcpyKind QV_ZR_INT_ENUM {
    zrMemcpyHostToHost = 0,
    zrMemcpyHostToDevice = 1,
    zrMemcpyDeviceToHost = 2,
    zrMemcpyDeviceToDevice = 3,
    zrMemcpyDefault = 4 /* direction taken from the pointers */
} zrMemcpyKind;

/* Stream flags: a non-blocking stream does not wait for the default stream. */
enum { zrStreamDefault = 0, zrStreamNonBlocking = 1 };

typedef int ZRdevice;
typedef struct ZRctx_st* ZRcontext;
typedef struct ZRmod_st* ZRmodule;
typedef struct ZRfunc_st* ZRfunction;
typedef struct ZRstream_st* zrStream_t; /* 0 = the current device's default stream */
typedef struct ZRevent_st* zrEvent_t;

typedef struct zrDeviceProp {
    char name[256];
    size_t totalGlobalMem;      /* bytes */
    size_t maxAllocationSize;   /* largest single allocation, bytes */
    int multiProcessorCount;    /* compute units */
    int maxThreadsPerBlock;
    int warpSize;
    int clockRate;              /* kHz */
    int pciDomainID;
    int pciBusID;
    int pciDeviceID;
    int numaNode;
    int reserved[32];
} zrDeviceProp;

/* Devices and contexts. */
_zrError_t zrGetDeviceCount(int* count);
_zrError_t zrSetDevice(int device);
_zrError_t zrDeviceGet(ZRdevice* device, int ordinal);
_zrError_t zrCtxCreate(ZRcontext* ctx, unsigned int flags, ZRdevice device);
_zrError_t zrCtxSetCurrent(ZRcontext ctx);
_zrError_t zrCtxDestroy(ZRcontext ctx);
_zrError_t zrGetDeviceProperties(zrDeviceProp* prop, int device);
_zrError_t zrDeviceCanAccessPeer(int* canAccess, int device, int peerDevice);
_zrError_t zrMemGetInfo(size_t* freeBytes, size_t* totalBytes);
_zrError_t zrDeviceSynchronize(void);
_zrError_t zrDeviceReset(void);

/* Memory. */
_zrError_t zrMalloc(void** ptr, size_t bytes);
_zrError_t zrMallocHost(void** ptr, size_t bytes, unsigned int flags);
_zrError_t zrMallocManaged(void** ptr, size_t bytes, unsigned int flags);
_zrError_t zrMallocPitch(void** ptr, size_t* pitch, size_t widthBytes, size_t rows);
_zrError_t zrFree(void* ptr);
_zrError_t zrFreeHost(void* ptr);
_zrError_t zrMemset(void* ptr, int value, size_t bytes);

/* Copies. */
_zrError_t zrMemcpy(void* dst, const void* src, size_t bytes, zrMemcpyKind kind);
_zrError_t zrMemcpyAsync(void* dst, const void* src, size_t bytes, zrMemcpyKind kind,
                         zrStream_t stream);
_zrError_t zrMemcpyHtoD(void* dst, const void* src, size_t bytes);

/* Streams and events. */
_zrError_t zrStreamCreate(zrStream_t* stream);
_zrError_t zrStreamCreateWithPriority(zrStream_t* stream, unsigned int flags, int priority);
_zrError_t zrStreamSynchronize(zrStream_t stream);
_zrError_t zrStreamDestroy(zrStream_t stream);
_zrError_t zrEventCreate(zrEvent_t* event);
_zrError_t zrEventRecord(zrEvent_t event, zrStream_t stream);
_zrError_t zrEventSynchronize(zrEvent_t event);
_zrError_t zrEventQuery(zrEvent_t event);
_zrError_t zrEventElapsedTime(float* ms, zrEvent_t start, zrEvent_t stop);
_zrError_t zrEventDestroy(zrEvent_t event);

/* Modules and kernels. */
_zrError_t zrModuleLoadData(ZRmodule* module, const void* image);
_zrError_t zrModuleGetFunction(ZRfunction* function, ZRmodule module, const char* name);
_zrError_t zrModuleUnload(ZRmodule module);
_zrError_t zrModuleLaunchKernel(ZRfunction function, unsigned int gridX, unsigned int gridY,
                                unsigned int gridZ, unsigned int blockX, unsigned int blockY,
                                unsigned int blockZ, unsigned int sharedMemBytes,
                                zrStream_t stream, void** kernelParams, void** extra);

/* Errors. */
_zrError_t zrGetLastError(void);
const char* zrGetErrorString(_zrError_t error);

/* Packed version v (major * 1000 + minor * 10) and two further numbers. */
_zrError_t zrRuntimeGetFullVersion(int* version, int* patch, int* build);

#ifdef __cplusplus
}
#endif

#endif
