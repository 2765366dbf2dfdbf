/* qvsml/sgpu.h: GPU slicing (sGPU). A slice id N names the slice folder sgpuN of the
 * device; every slice function but the toggle and the count needs slicing
 * mode (3 otherwise). */
#ifndef QVSML_SGPU_H
#define QVSML_SGPU_H

#include "qvsml/device.h"
#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The driver's scheduling class of a sliced device, passed through as its
 * number. */
typedef enum QvSmlSchedClass {
    QV_SML_SCHED_CLASS_0 = 0,
    QV_SML_SCHED_CLASS_1 = 1,
    QV_SML_SCHED_CLASS_2 = 2,
    QV_SML_SCHED_CLASS_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_SCHED_CLASS_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlSchedClass;

/* Quotas of a sliced device (units are the driver's). */
typedef struct QvSmlSgpuAvailableQuota {
    unsigned int totalVramQuota;
    unsigned int availableVramQuota;
    unsigned int availableComputeQuota;
} QvSmlSgpuAvailableQuota;

#define QV_SML_MAX_SGPU_COUNT 16

/* One slice (sGPU) of a device. */
typedef struct QvSmlSgpuInfo {
    unsigned int deviceId; /* the library's device id */
    unsigned int sgpuId;   /* the slice number */
    unsigned int vramQuota;
    unsigned int schedPriority;
    unsigned int computeQuota;
    unsigned int minor;
    unsigned int online;
    char uuid[QV_SML_DEVICE_UUID_SIZE]; /* "GPU-" and the slice node's unique id */
} QvSmlSgpuInfo;

/* The three lines of a slice's memory figures, in the driver's order. */
typedef struct QvSmlSgpuMemoryInfo {
    long long values[3];
} QvSmlSgpuMemoryInfo;

QVSML_CHECK_SIZE(QvSmlSchedClass, 4);
QVSML_CHECK_SIZE(QvSmlSgpuAvailableQuota, 12);
QVSML_CHECK_SIZE(QvSmlSgpuInfo, 124);
QVSML_CHECK_OFFSET(QvSmlSgpuInfo, online, 24);
QVSML_CHECK_OFFSET(QvSmlSgpuInfo, uuid, 28);
QVSML_CHECK_SIZE(QvSmlSgpuMemoryInfo, 24);

/* 1 in slicing mode, 0 in native mode. */
QvSmlReturn qvSmlGetSgpuToggle(unsigned int id, unsigned int* on);
QvSmlReturn qvSmlSetSgpuToggle(unsigned int id, unsigned int on);
/* Creates a slice; its number is written to *sgpuId. */
QvSmlReturn qvSmlCreateSgpu(unsigned int id, unsigned int createValue, unsigned int computeQuota,
                            unsigned int* sgpuId);
QvSmlReturn qvSmlRemoveSgpu(unsigned int id, unsigned int sgpuId);
/* Not a code: the number of slices in use, 0 for an unknown id. */
unsigned int qvSmlGetSgpuCount(unsigned int id);
QvSmlReturn qvSmlGetSgpuInfo(unsigned int id, unsigned int sgpuId, QvSmlSgpuInfo* info);
QvSmlReturn qvSmlSetSgpuDeviceQueuePriority(unsigned int id, unsigned int sgpuId, unsigned int priority);
QvSmlReturn qvSmlGetSgpuState(unsigned int id, unsigned int sgpuId, int* state);
QvSmlReturn qvSmlSetSgpuVramQuota(unsigned int id, unsigned int sgpuId, unsigned int quota);
QvSmlReturn qvSmlSetSgpuComputeQuota(unsigned int id, unsigned int sgpuId, unsigned int quota);
QvSmlReturn qvSmlGetSgpuAvailableQuota(unsigned int id, QvSmlSgpuAvailableQuota* quota);
QvSmlReturn qvSmlGetSgpuUsage(unsigned int id, unsigned int sgpuId, int* usage);
QvSmlReturn qvSmlGetSgpuMemory(unsigned int id, unsigned int sgpuId, QvSmlSgpuMemoryInfo* memory);
QvSmlReturn qvSmlGetDeviceTimeslice(unsigned int id, unsigned int* timeslice);
QvSmlReturn qvSmlSetDeviceTimeslice(unsigned int id, unsigned int timeslice);
QvSmlReturn qvSmlGetDeviceSchedClass(unsigned int id, QvSmlSchedClass* schedClass);
QvSmlReturn qvSmlSetDeviceSchedClass(unsigned int id, QvSmlSchedClass schedClass);
/* *length in: room of alias; out: the needed length (alias + NUL). */
QvSmlReturn qvSmlGetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias, unsigned int* length);
QvSmlReturn qvSmlSetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias);
/* The slice's "id=" annotation; *length as for the alias; a room of 0 is 9. */
QvSmlReturn qvSmlGetSgpuAnnotationsId(unsigned int id, unsigned int sgpuId, char* text, unsigned int* length);
QvSmlReturn qvSmlGetSgpuGpuId(unsigned int id, unsigned int sgpuId, unsigned int* gpuId);
/* One value per line of the slice's overrun file; *count in: room of values
 * (not written back); 10 when there are more lines. */
QvSmlReturn qvSmlGetSgpuSchedulingLatency(unsigned int id, unsigned int sgpuId, int* values, unsigned int* count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_SGPU_H */
