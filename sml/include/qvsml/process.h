/* qvsml/process.h: processes using the GPUs. */
#ifndef QVSML_PROCESS_H
#define QVSML_PROCESS_H

#include "qvsml/device.h"
#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_PROCESS_NAME_SIZE 64
#define QV_SML_MAX_PROCESS_ENTRIES 64

typedef struct QvSmlProcessGpuEntry {
    char bdfId[QV_SML_DEVICE_BDF_SIZE];
    unsigned int deviceId;      /* 9999 when the library has no device for the BDF */
    unsigned long long usedVram; /* bytes */
} QvSmlProcessGpuEntry;

typedef struct QvSmlProcessInfo {
    unsigned int pid;
    char name[QV_SML_PROCESS_NAME_SIZE];
    unsigned int entryCount;
    QvSmlProcessGpuEntry entries[QV_SML_MAX_PROCESS_ENTRIES];
} QvSmlProcessInfo;

typedef struct QvSmlProcessGpuEntry_v2 {
    char bdfId[QV_SML_DEVICE_BDF_SIZE];
    unsigned int deviceId;
    unsigned long long usedVram;
    unsigned int vramHigh; /* high 16 bits of the driver's VRAM file number */
} QvSmlProcessGpuEntry_v2;

typedef struct QvSmlProcessInfo_v2 {
    unsigned int pid;
    char name[QV_SML_PROCESS_NAME_SIZE];
    unsigned int entryCount;
    QvSmlProcessGpuEntry_v2 entries[QV_SML_MAX_PROCESS_ENTRIES];
} QvSmlProcessInfo_v2;

typedef struct QvSmlProcessGpuEntry_v3 {
    char bdfId[QV_SML_DEVICE_BDF_SIZE];
    unsigned int deviceId;
    unsigned long long usedVram;
    unsigned int vramHigh;
    int sgpuId; /* local slice id, -1 when the GPU id is no slice */
} QvSmlProcessGpuEntry_v3;

typedef struct QvSmlProcessInfo_v3 {
    unsigned int pid;
    char name[QV_SML_PROCESS_NAME_SIZE];
    unsigned int entryCount;
    QvSmlProcessGpuEntry_v3 entries[QV_SML_MAX_PROCESS_ENTRIES];
} QvSmlProcessInfo_v3;

QVSML_CHECK_SIZE(QvSmlProcessGpuEntry, 48);
QVSML_CHECK_OFFSET(QvSmlProcessGpuEntry, deviceId, 32);
QVSML_CHECK_OFFSET(QvSmlProcessGpuEntry, usedVram, 40);
QVSML_CHECK_SIZE(QvSmlProcessInfo, 3144);
QVSML_CHECK_OFFSET(QvSmlProcessInfo, name, 4);
QVSML_CHECK_OFFSET(QvSmlProcessInfo, entryCount, 68);
QVSML_CHECK_OFFSET(QvSmlProcessInfo, entries, 72);
QVSML_CHECK_SIZE(QvSmlProcessGpuEntry_v2, 56);
QVSML_CHECK_OFFSET(QvSmlProcessGpuEntry_v2, vramHigh, 48);
QVSML_CHECK_SIZE(QvSmlProcessInfo_v2, 3656);
QVSML_CHECK_SIZE(QvSmlProcessGpuEntry_v3, 56);
QVSML_CHECK_OFFSET(QvSmlProcessGpuEntry_v3, vramHigh, 48);
QVSML_CHECK_OFFSET(QvSmlProcessGpuEntry_v3, sgpuId, 52);
QVSML_CHECK_SIZE(QvSmlProcessInfo_v3, 3656);
QVSML_CHECK_OFFSET(QvSmlProcessInfo_v3, entries, 72);

/* Number of processes using any GPU. */
QvSmlReturn qvSmlGetNumberOfProcess(unsigned int* count);
/* Fill up to `capacity` records; size the array with qvSmlGetNumberOfProcess. */
QvSmlReturn qvSmlGetProcessInfo(unsigned int capacity, QvSmlProcessInfo* records);
QvSmlReturn qvSmlGetProcessInfo_v2(unsigned int capacity, QvSmlProcessInfo_v2* records);
QvSmlReturn qvSmlGetProcessInfo_v3(unsigned int capacity, QvSmlProcessInfo_v3* records);
/* Processes of one device; *count in: room in records; out: processes reported. */
QvSmlReturn qvSmlGetSingleGpuProcess(unsigned int id, unsigned int* count, QvSmlProcessInfo* records);
QvSmlReturn qvSmlGetSingleGpuProcess_v2(unsigned int id, unsigned int* count, QvSmlProcessInfo_v2* records);
QvSmlReturn qvSmlGetSingleGpuProcess_v3(unsigned int id, unsigned int* count, QvSmlProcessInfo_v3* records);

/* Engineering forms: they also list processes that only hold the driver's
 * control node open. */
/* Kills every process registered with the driver (root only). */
QvSmlReturn qvSmlKillAllPorcess(void);
QvSmlReturn qvSmlGetNumberOfAllProcess(unsigned int* count);
QvSmlReturn qvSmlGetAllProcessInfo(unsigned int capacity, QvSmlProcessInfo* records);
QvSmlReturn qvSmlGetAllProcessInfo_v2(unsigned int capacity, QvSmlProcessInfo_v2* records);
QvSmlReturn qvSmlGetAllProcessInfo_v3(unsigned int capacity, QvSmlProcessInfo_v3* records);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_PROCESS_H */
