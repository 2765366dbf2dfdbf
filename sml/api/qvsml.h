/*
 * qvsml.h: the public C interface of the GPU system-management library.
 *
 * Compiles as C99 and as C++. Every function has C linkage and returns a
 * QvSmlReturn code unless its comment says otherwise. Records are plain
 * structures filled in caller-owned memory; text fields are NUL-terminated
 * and truncated to their array. Enumerations are 32-bit.
 *
 * Layout of this header: one section per area, each holding its records,
 * its enumerations, its layout checks and its prototypes. A new area adds
 * its own section before the "end of sections" marker at the bottom; the
 * sections above it are not reordered.
 */
#ifndef QVSML_API_QVSML_H
#define QVSML_API_QVSML_H

#include <stddef.h>

#include "qvsml_return.h"

/* Layout checks: static_assert in C++; in C99 an array type whose size is
 * negative when the check fails. */
#ifdef __cplusplus
#define QVSML_CHECK_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " size")
#define QVSML_CHECK_OFFSET(type, field, bytes) \
    static_assert(offsetof(type, field) == (bytes), #type "." #field " offset")
#else
#define QVSML_CHECK_SIZE(type, bytes) \
    typedef char QvSmlSizeCheck_##type[(sizeof(type) == (bytes)) ? 1 : -1]
#define QVSML_CHECK_OFFSET(type, field, bytes) \
    typedef char QvSmlOffsetCheck_##type##_##field[(offsetof(type, field) == (bytes)) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Section: devices, identity and library frame
 * ====================================================================== */

/* Product family of a device. */
typedef enum QvSmlDeviceBrand {
    QV_SML_BRAND_UNKNOWN = 0,
    QV_SML_BRAND_QVP = 1,
    QV_SML_BRAND_QVR = 2,
    QV_SML_BRAND_ISA20 = 3,
    QV_SML_BRAND_QVW = 4
} QvSmlDeviceBrand;

typedef enum QvSmlDeviceVirtualizationMode {
    QV_SML_VIRTUALIZATION_NONE = 0, /* no SR-IOV */
    QV_SML_VIRTUALIZATION_PF = 1,   /* physical function that carries virtual functions */
    QV_SML_VIRTUALIZATION_VF = 2    /* virtual function */
} QvSmlDeviceVirtualizationMode;

#define QV_SML_DEVICE_BDF_SIZE 32
#define QV_SML_DEVICE_UUID_SIZE 96
#define QV_SML_DEVICE_NAME_SIZE 32
#define QV_SML_MAX_VIRTUAL_DEVICES 128
#define QV_SML_REASON_TEXT_SIZE 64
#define QV_SML_SYS_NAME_SIZE 21
#define QV_SML_MAX_BOARD_DEVICES 64
#define QV_SML_MAX_XCORE_DPC 8

/* Identity of a device. */
typedef struct QvSmlDeviceInfo {
    unsigned int deviceId;
    unsigned int reserved; /* never written by the library; do not read */
    char bdfId[QV_SML_DEVICE_BDF_SIZE]; /* DDDD:BB:dd.f */
    unsigned int gpuId;                 /* id of the device's driver layout node */
    unsigned int nodeId;                /* driver node id; untouched for a limited device */
    char uuid[QV_SML_DEVICE_UUID_SIZE]; /* empty for a limited device */
    QvSmlDeviceBrand brand;
    QvSmlDeviceVirtualizationMode virtualizationMode;
    char name[QV_SML_DEVICE_NAME_SIZE];
} QvSmlDeviceInfo;

/* Device ids in ascending order; the first `count` entries are valid. */
typedef struct QvSmlVirtualDeviceIds {
    int count;
    unsigned int ids[QV_SML_MAX_VIRTUAL_DEVICES];
} QvSmlVirtualDeviceIds;

/* Why a device or die is not usable: 0 available, else the driver's code
 * or one of 100 to 103. */
typedef struct QvSmlDeviceUnavailableReasonInfo {
    unsigned int reason;
    char text[QV_SML_REASON_TEXT_SIZE];
} QvSmlDeviceUnavailableReasonInfo;

typedef struct QvSmlSysInfo {
    unsigned int gpuId;
    unsigned int nodeId;
    char renderName[QV_SML_SYS_NAME_SIZE]; /* DRM render node, e.g. renderD128 */
    char cardName[QV_SML_SYS_NAME_SIZE];   /* DRM card node, e.g. card0 */
} QvSmlSysInfo;

typedef struct QvSmlExPciInfo {
    char shortBdfId[16];      /* at most the last 12 characters of the BDF */
    unsigned int domain;
    unsigned int bus;
    unsigned int device;
    unsigned int pciDeviceId; /* PCI device id in the low half, 0x9999 in the high half */
    unsigned int pciSubsystemId; /* subsystem vendor id << 16 | subsystem device id */
    char bdfId[QV_SML_DEVICE_BDF_SIZE];
} QvSmlExPciInfo;

/* Compute-unit (AP) availability of a die. */
typedef struct QvSmlXcoreAp {
    int dpcCount;
    int apMask[QV_SML_MAX_XCORE_DPC]; /* one mask per DPC */
    int apPerDpc;
} QvSmlXcoreAp;

/* A board and the devices (ids below 100) that sit on it. */
typedef struct QvSmlDeviceBoardInfo {
    unsigned int boardId;
    unsigned int deviceCount;
    unsigned int deviceIds[QV_SML_MAX_BOARD_DEVICES];
} QvSmlDeviceBoardInfo;

QVSML_CHECK_SIZE(QvSmlDeviceInfo, 184);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, bdfId, 8);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, gpuId, 40);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, nodeId, 44);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, uuid, 48);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, brand, 144);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, virtualizationMode, 148);
QVSML_CHECK_OFFSET(QvSmlDeviceInfo, name, 152);
QVSML_CHECK_SIZE(QvSmlDeviceBrand, 4);
QVSML_CHECK_SIZE(QvSmlDeviceVirtualizationMode, 4);
QVSML_CHECK_SIZE(QvSmlVirtualDeviceIds, 516);
QVSML_CHECK_OFFSET(QvSmlVirtualDeviceIds, ids, 4);
QVSML_CHECK_SIZE(QvSmlDeviceUnavailableReasonInfo, 68);
QVSML_CHECK_OFFSET(QvSmlDeviceUnavailableReasonInfo, text, 4);
QVSML_CHECK_OFFSET(QvSmlSysInfo, renderName, 8);
QVSML_CHECK_OFFSET(QvSmlSysInfo, cardName, 29);
QVSML_CHECK_SIZE(QvSmlSysInfo, 52);
QVSML_CHECK_SIZE(QvSmlExPciInfo, 68);
QVSML_CHECK_OFFSET(QvSmlExPciInfo, domain, 16);
QVSML_CHECK_OFFSET(QvSmlExPciInfo, bdfId, 36);
QVSML_CHECK_SIZE(QvSmlXcoreAp, 40);
QVSML_CHECK_OFFSET(QvSmlXcoreAp, apPerDpc, 36);
QVSML_CHECK_SIZE(QvSmlDeviceBoardInfo, 264);
QVSML_CHECK_OFFSET(QvSmlDeviceBoardInfo, deviceIds, 8);

/* Initialises the library: builds the services and discovers the devices
 * (once; later calls rebuild only the services). 0, or 2 when no device was
 * found (the next call discovers again), or a discovery error. */
QvSmlReturn qvSmlInit(void);
/* As qvSmlInit; flags other than 0 force a new discovery. */
QvSmlReturn qvSmlInitWithFlags(unsigned int flags);
/* Text of a result code; "Unknown error" for any other value. Never null. */
const char* qvSmlGetErrorString(QvSmlReturn result);
/* Number of usable devices of the normal driver (ids 0, 1, ...): a count. */
int qvSmlGetDeviceCount(void);
/* Number of devices bound to the virtualization driver (ids 100, ...): a count. */
int qvSmlGetPfDeviceCount(void);
QvSmlReturn qvSmlGetAllLimitedDevices(QvSmlVirtualDeviceIds* ids);
QvSmlReturn qvSmlGetLimitedDeviceInfo(unsigned int id, QvSmlDeviceInfo* info);
QvSmlReturn qvSmlGetOpMode(unsigned int* mode);
QvSmlReturn qvSmlSetOpMode(unsigned int mode);
/* Board id of a device (not a code); 0xFFFFFFFF when it has none. */
unsigned int qvSmlGetDeviceBoardId(unsigned int id);
QvSmlReturn qvSmlGetDeviceInfo(unsigned int id, QvSmlDeviceInfo* info);
QvSmlReturn qvSmlGetVirtualDevicesByPhysicalId(unsigned int id, QvSmlVirtualDeviceIds* ids);
/* *length in: room of path; out: the needed length (path length + 1). */
QvSmlReturn qvSmlGetDeviceRealPath(unsigned int id, char* path, unsigned int* length);
/* State 1 active, 0 not active. Serves limited devices too. */
QvSmlReturn qvSmlGetDeviceState(unsigned int id, int* state);
QvSmlReturn qvSmlGetDeviceIsaVersion(unsigned int id, int* version);
QvSmlReturn qvSmlGetDeviceUnavailableReason(unsigned int id, QvSmlDeviceUnavailableReasonInfo* reason);
/* Die count, 1 or 2. Serves limited devices too. */
QvSmlReturn qvSmlGetDeviceDieCount(unsigned int id, unsigned int* count);
QvSmlReturn qvSmlGetDieUnavailableReason(unsigned int id, unsigned int die,
                                         QvSmlDeviceUnavailableReasonInfo* reason);

/* Engineering functions of the device registry and the device object. */
/* Board of a device; 3 when the device has no board id (also for an unknown id). */
QvSmlReturn qvSmlGetDeviceBoardInfo(unsigned int id, QvSmlDeviceBoardInfo* info);
/* Stores the device id of a driver GPU id, 9999 when none has it; returns 0. */
QvSmlReturn qvSmlGetDeviceIdByGpuId(unsigned int gpuId, unsigned int* id);
/* Number of network interfaces found by discovery: a count. */
int qvSmlGetTargetNiCount(void);
QvSmlReturn qvSmlGetNiName(unsigned int index, unsigned int size, char* name);
QvSmlReturn qvSmlGetDeviceDieId(unsigned int id, unsigned int* dieId);
QvSmlReturn qvSmlGetApAvailableInfo(unsigned int id, QvSmlXcoreAp* ap);
QvSmlReturn qvSmlGetVendorId(unsigned int id, unsigned int* vendorId);
QvSmlReturn qvSmlGetVendorDeviceId(unsigned int id, unsigned int* deviceId);
/* *size in: room of type; out (on 10): the needed size. */
QvSmlReturn qvSmlGetDeviceBoardType(unsigned int id, unsigned int* size, char* type);
QvSmlReturn qvSmlGetSysInfo(unsigned int id, QvSmlSysInfo* info);
QvSmlReturn qvSmlGetRenderId(unsigned int id, unsigned int* renderMinor);

/* ======================================================================
 * Section: processes
 * ====================================================================== */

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

/* ======================================================================
 * Section: topology, affinity and interconnect peers
 * ====================================================================== */

/* Relation between two devices (GPU to GPU, NIC to GPU or NIC). */
typedef enum QvSmlGpuTopologyLevel {
    QV_SML_TOPOLOGY_SAME_DEVICE = 0,
    QV_SML_TOPOLOGY_SAME_SWITCH = 1,
    QV_SML_TOPOLOGY_SAME_ROOT_PORT = 2,
    QV_SML_TOPOLOGY_SAME_HOST_BRIDGE = 3, /* or joined by a virtual switch link */
    QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE = 4,
    QV_SML_TOPOLOGY_SELVOLINK = 5,        /* direct GPU-to-GPU interconnect link */
    QV_SML_TOPOLOGY_CROSS_NUMA = 6,
    QV_SML_TOPOLOGY_LINK_TYPE5 = 7,       /* the driver reports link type 5 */
    QV_SML_TOPOLOGY_DRIVER_LINK5 = 7,     /* same value, the topology object's name */
    QV_SML_TOPOLOGY_UNKNOWN = 8
} QvSmlGpuTopologyLevel;

/* Peer of one interconnect port of a device. */
typedef struct QvSmlSelvoLinkRemoteInfo {
    unsigned int peerDeviceId; /* 0xFFFFFFFF when no peer was found */
    char peerBdfId[QV_SML_DEVICE_BDF_SIZE];
} QvSmlSelvoLinkRemoteInfo;

/* Peer of one interconnect port of one die. */
typedef struct QvSmlMcmSelvoLinkRemoteInfo {
    unsigned int peerDeviceId; /* 0xFFFFFFFF when no peer was found */
    char peerBdfId[QV_SML_DEVICE_BDF_SIZE];
    unsigned int peerDieId;
} QvSmlMcmSelvoLinkRemoteInfo;

QVSML_CHECK_SIZE(QvSmlGpuTopologyLevel, 4);
QVSML_CHECK_SIZE(QvSmlSelvoLinkRemoteInfo, 36);
QVSML_CHECK_OFFSET(QvSmlSelvoLinkRemoteInfo, peerBdfId, 4);
QVSML_CHECK_SIZE(QvSmlMcmSelvoLinkRemoteInfo, 40);
QVSML_CHECK_OFFSET(QvSmlMcmSelvoLinkRemoteInfo, peerDieId, 36);

/* The topology functions take GPU indexes (device ids); 6 for one the
 * topology does not know. */
QvSmlReturn qvSmlGetDeviceTopology(unsigned int gpu1, unsigned int gpu2, QvSmlGpuTopologyLevel* level);
/* Stores 9999 and returns 1 when the two GPUs have no path. */
QvSmlReturn qvSmlGetDeviceDistance(unsigned int gpu1, unsigned int gpu2, unsigned int* distance);
/* Bit c of mask (word c / 32, bit c % 32) for every CPU c near the GPU. */
QvSmlReturn qvSmlGetCpuAffinity(unsigned int gpu, unsigned int words, unsigned int* mask);
/* Binds the calling thread to the CPUs of the GPU's NUMA nodes. */
QvSmlReturn qvSmlSetCpuAffinity(unsigned int gpu);
/* Binds the calling thread to every CPU again. */
QvSmlReturn qvSmlClearCpuAffinity(unsigned int gpu);
/* Bit n of mask for every NUMA node n of the GPU. */
QvSmlReturn qvSmlGetNodeAffinity(unsigned int gpu, unsigned int words, unsigned int* mask);
/* Port 1 to 7. */
QvSmlReturn qvSmlGetSelvoLinkRemoteInfo(unsigned int id, unsigned int port, QvSmlSelvoLinkRemoteInfo* peer);
/* Port 1 to 7 on die 0, 1 to 8 on die 1. */
QvSmlReturn qvSmlGetDieSelvoLinkRemoteInfo(unsigned int id, unsigned int die, unsigned int port,
                                           QvSmlMcmSelvoLinkRemoteInfo* peer);
/* Local UUID and the first remote UUID; both buffers hold *length bytes. */
QvSmlReturn qvSmlGetLocalAndRemoteUuid(char* local, char* remote, unsigned int* length);
/* Local UUID and every remote UUID; *count in: room in remotes; out: the
 * number of remote UUIDs. Every buffer holds *length bytes. */
QvSmlReturn qvSmlGetLocalAndMultipleRemoteUuid(char* local, char** remotes, unsigned int* count,
                                               unsigned int* length);

/* Engineering topology functions. */
/* The CPU lists of the GPU's NUMA nodes joined by ","; 10 when it does not fit. */
QvSmlReturn qvSmlGetCpuAffinityStr(unsigned int gpu, unsigned int size, char* text);
/* Peer below 10000: a GPU index; 10000 + n: network interface n. */
QvSmlReturn qvSmlGetNiTopology(unsigned int nic, unsigned int peer, QvSmlGpuTopologyLevel* level);
/* Not a code: the topology id of the device's layout record, -1 without one,
 * 6 for an unknown device. */
int qvSmlGetTopologyId(unsigned int id);

/* ======================================================================
 * Section: records the diagnostic tool reads (filled by feature services;
 * their functions are declared in the services' sections below)
 * ====================================================================== */

#define QV_SML_VERSION_TEXT_SIZE 64

typedef struct QvSmlFwVersion {
    char smp0[QV_SML_VERSION_TEXT_SIZE];
    char smp1[QV_SML_VERSION_TEXT_SIZE];
    char ccx0[QV_SML_VERSION_TEXT_SIZE];
    char ccx1[QV_SML_VERSION_TEXT_SIZE];
    char ccx2[QV_SML_VERSION_TEXT_SIZE];
    char ccx3[QV_SML_VERSION_TEXT_SIZE];
    char mcu[QV_SML_VERSION_TEXT_SIZE];
    char vr0[QV_SML_VERSION_TEXT_SIZE];
    char vr1[QV_SML_VERSION_TEXT_SIZE];
} QvSmlFwVersion;

/* Versions of one device (die 0). */
typedef struct QvSmlVersion {
    char biosVersion[QV_SML_VERSION_TEXT_SIZE];
    char driverVersion[QV_SML_VERSION_TEXT_SIZE];
    char zeluVersion[QV_SML_VERSION_TEXT_SIZE]; /* GPU compute platform */
    QvSmlFwVersion fwVersion;
} QvSmlVersion;

/* One board power input ("way"), in the driver's order. */
typedef struct QvSmlBoardWayElectricInfo {
    unsigned int voltage;
    unsigned int current;
    unsigned int power; /* milliwatts */
} QvSmlBoardWayElectricInfo;

typedef enum QvSmlPciPowerState {
    QV_SML_PCI_POWER_STATE_D0 = 0,
    QV_SML_PCI_POWER_STATE_D3HOT = 1,
    QV_SML_PCI_POWER_STATE_D3COLD = 2
} QvSmlPciPowerState;

typedef struct QvSmlPcieInfo {
    float linkSpeed;        /* GT/s */
    unsigned int linkWidth; /* lanes */
} QvSmlPcieInfo;

typedef enum QvSmlUsageIp {
    QV_SML_USAGE_IP_DLA = 0,
    QV_SML_USAGE_IP_VPUE = 1,
    QV_SML_USAGE_IP_VPUD = 2,
    QV_SML_USAGE_IP_G2D = 3,
    QV_SML_USAGE_IP_XCORE = 4
} QvSmlUsageIp;

/* DPM level per IP; -1 for an IP the die does not report. */
typedef struct QvSmlDpmPerfLevel {
    int dla;
    int xcore;
    int mc;
    int soc;
    int dnoc;
    int vpue;
    int vpud;
    int ccx;
    int g2d;
    int eth;
} QvSmlDpmPerfLevel;

#define QV_SML_MAX_DPM_LEVELS 16

/* Counters of one IP, one per DPM level; `count` valid (0 when not reported). */
typedef struct QvSmlDpmCounter {
    unsigned long long counters[QV_SML_MAX_DPM_LEVELS];
    unsigned int count;
} QvSmlDpmCounter;

typedef struct QvSmlDpmCounterForAll {
    QvSmlDpmCounter xcore;
    QvSmlDpmCounter mc;
    QvSmlDpmCounter soc;
    QvSmlDpmCounter dnoc;
    QvSmlDpmCounter vpue;
    QvSmlDpmCounter vpud;
    QvSmlDpmCounter ccx;
} QvSmlDpmCounterForAll;

#define QV_SML_MAX_CLOCK_VALUES 9

/* Clock frequencies of one IP in MHz; `count` valid (0 when not reported). */
typedef struct QvSmlClocksFreq {
    unsigned int count;
    unsigned int values[QV_SML_MAX_CLOCK_VALUES];
} QvSmlClocksFreq;

typedef struct QvSmlClocksFreqForAll {
    QvSmlClocksFreq csc;
    QvSmlClocksFreq dla;
    QvSmlClocksFreq xcore;
    QvSmlClocksFreq mc;
    QvSmlClocksFreq mc0;
    QvSmlClocksFreq mc1;
    QvSmlClocksFreq vpue;
    QvSmlClocksFreq vpud;
    QvSmlClocksFreq soc;
    QvSmlClocksFreq dnoc;
    QvSmlClocksFreq gpu;
    QvSmlClocksFreq ccx;
    QvSmlClocksFreq xpu;
} QvSmlClocksFreqForAll;

/* Clock state values of one IP as the driver reports them. */
typedef struct QvSmlClockStatus {
    unsigned int count;
    unsigned int values[QV_SML_MAX_CLOCK_VALUES];
} QvSmlClockStatus;

typedef struct QvSmlClockStatusForAll {
    QvSmlClockStatus csc;
    QvSmlClockStatus dla;
    QvSmlClockStatus xcore;
    QvSmlClockStatus mc;
    QvSmlClockStatus mc0;
    QvSmlClockStatus mc1;
    QvSmlClockStatus vpue;
    QvSmlClockStatus vpud;
    QvSmlClockStatus soc;
    QvSmlClockStatus dnoc;
    QvSmlClockStatus gpu;
    QvSmlClockStatus ccx;
    QvSmlClockStatus xpu;
} QvSmlClockStatusForAll;

/* Marks a temperature the die does not report. */
#define QV_SML_TEMPERATURE_NOT_REPORTED 0xFFFF

/* Temperatures of one die in hundredths of a degree Celsius. The per-die
 * query writes only reported fields: preset the record to 0xFFFF. */
typedef struct QvSmlTemperature {
    int hotspot;
    int hotLimit;
    int soc;
    int core;
    int emcRemote;
    int memory; /* the larger of mc0 and mc1 */
    int mc0;
    int mc1;
    int hottestSensor; /* an index, not a temperature */
    int localSensor1;
    int localSensor2;
    int remoteSensor1;
    int remoteSensor2;
} QvSmlTemperature;

/* Per-die driver counters. Type 1 is accepted by the driver but unnamed. */
typedef enum QvSmlCounterType {
    QV_SML_COUNTER_CTF = 0,
    QV_SML_COUNTER_DIDT = 2,
    QV_SML_COUNTER_PCC = 3,
    QV_SML_COUNTER_PWRBRK = 4,
    QV_SML_COUNTER_LP2 = 5
} QvSmlCounterType;

QVSML_CHECK_SIZE(QvSmlFwVersion, 576);
QVSML_CHECK_SIZE(QvSmlVersion, 768);
QVSML_CHECK_OFFSET(QvSmlVersion, fwVersion, 192);
QVSML_CHECK_SIZE(QvSmlBoardWayElectricInfo, 12);
QVSML_CHECK_OFFSET(QvSmlBoardWayElectricInfo, power, 8);
QVSML_CHECK_SIZE(QvSmlPciPowerState, 4);
QVSML_CHECK_SIZE(QvSmlPcieInfo, 8);
QVSML_CHECK_SIZE(QvSmlUsageIp, 4);
QVSML_CHECK_SIZE(QvSmlDpmPerfLevel, 40);
QVSML_CHECK_OFFSET(QvSmlDpmPerfLevel, eth, 36);
QVSML_CHECK_SIZE(QvSmlDpmCounter, 136);
QVSML_CHECK_OFFSET(QvSmlDpmCounter, count, 128);
QVSML_CHECK_SIZE(QvSmlDpmCounterForAll, 952);
QVSML_CHECK_OFFSET(QvSmlDpmCounterForAll, ccx, 816);
QVSML_CHECK_SIZE(QvSmlClocksFreq, 40);
QVSML_CHECK_SIZE(QvSmlClocksFreqForAll, 520);
QVSML_CHECK_OFFSET(QvSmlClocksFreqForAll, xcore, 80);
QVSML_CHECK_OFFSET(QvSmlClocksFreqForAll, xpu, 480);
QVSML_CHECK_SIZE(QvSmlClockStatusForAll, 520);
QVSML_CHECK_OFFSET(QvSmlClockStatusForAll, vpud, 280);
QVSML_CHECK_SIZE(QvSmlTemperature, 52);
QVSML_CHECK_OFFSET(QvSmlTemperature, hottestSensor, 32);
QVSML_CHECK_OFFSET(QvSmlTemperature, remoteSensor2, 48);
QVSML_CHECK_SIZE(QvSmlCounterType, 4);

/* ======================================================================
 * Feature-service sections go below, one per area, each with its records,
 * layout checks and prototypes.
 * ====================================================================== */

/* ======================================================================
 * Section: telemetry (temperatures, power, event counters, DIDT and DDC,
 * clock readings, DPM levels and tables, utilisation)
 * ====================================================================== */

/* ---- Temperatures (hundredths of a degree Celsius) ---- */

/* Sensor kind of a single temperature reading; other values are refused (9). */
typedef enum QvSmlTemperatureSensors {
    QV_SML_TEMPERATURE_SENSOR_HOTSPOT = 0,
    QV_SML_TEMPERATURE_SENSOR_HOTLIMIT = 1,
    QV_SML_TEMPERATURE_SENSOR_SOC = 2,
    QV_SML_TEMPERATURE_SENSOR_CORE = 3,
    QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL1 = 12, /* "emclocal", else "tmp435_u1_local" */
    QV_SML_TEMPERATURE_SENSOR_EMC_REMOTE = 13,
    QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL2 = 14, /* "sgm452", else "tmp435_u2_local" */
    QV_SML_TEMPERATURE_SENSOR_HBM = 15
} QvSmlTemperatureSensors;

#define QV_SML_MAX_TEMPERATURE_SENSORS 35
#define QV_SML_MAX_SENSOR_READINGS 16

/* One line of the per-sensor table: readings (0xFFFF where absent) and the
 * number of valid readings (the position of the first 0xFFFF, or 16). */
typedef struct QvSmlTemperatureSensor {
    int readings[QV_SML_MAX_SENSOR_READINGS];
    int count;
} QvSmlTemperatureSensor;

typedef struct QvSmlTemperatureSensorForAll {
    QvSmlTemperatureSensor sensors[QV_SML_MAX_TEMPERATURE_SENSORS];
    int count; /* records filled */
} QvSmlTemperatureSensorForAll;

/* ---- Power ---- */

typedef enum QvSmlPmbusUnit {
    QV_SML_PMBUS_UNIT_SOC = 0,
    QV_SML_PMBUS_UNIT_CORE = 1,
    QV_SML_PMBUS_UNIT_HBM = 2,
    QV_SML_PMBUS_UNIT_PCIE = 3,
    QV_SML_PMBUS_UNIT_HBM2 = 4,
    QV_SML_PMBUS_UNIT_PCIE2 = 5
} QvSmlPmbusUnit;

/* One PMBus rail in the driver's units. */
typedef struct QvSmlPmbusInfo {
    unsigned int voltage;
    unsigned int current;
    unsigned int power;
} QvSmlPmbusInfo;

/* The numbers of the board power configuration; the first is the limit in watts. */
typedef struct QvSmlBoardPowerLimitInfo {
    unsigned int values[4];
} QvSmlBoardPowerLimitInfo;

/* IP blocks of the DPM, clock-gating and power-state readings. */
typedef enum QvSmlDpmIp {
    QV_SML_DPM_IP_DLA = 0,
    QV_SML_DPM_IP_XCORE = 1,
    QV_SML_DPM_IP_MC = 2,
    QV_SML_DPM_IP_SOC = 3,
    QV_SML_DPM_IP_DNOC = 4,
    QV_SML_DPM_IP_VPUE = 5,
    QV_SML_DPM_IP_VPUD = 6,
    QV_SML_DPM_IP_HBM = 7,
    QV_SML_DPM_IP_G2D = 8,
    QV_SML_DPM_IP_HBMPOWER = 9,
    QV_SML_DPM_IP_CCX = 10,
    QV_SML_DPM_IP_GROUP = 11,
    QV_SML_DPM_IP_DMA = 12,
    QV_SML_DPM_IP_CSC = 13,
    QV_SML_DPM_IP_ETH = 14,
    QV_SML_DPM_IP_DIDT = 15
} QvSmlDpmIp;

/* ---- Event counters and critical-temperature information ---- */

/* The two numbers of the driver's answer to a CTF query. */
typedef struct QvSmlCtfInfo {
    unsigned long long value;
    int data;
} QvSmlCtfInfo;

/* ---- DIDT and DDC (fields as the driver orders them) ---- */

typedef struct QvSmlDidt {
    int values[6];
} QvSmlDidt;

typedef struct QvSmlDdc {
    int values[6]; /* values[0]: the DDC switch */
} QvSmlDdc;

typedef struct QvSmlDidtExitConfig {
    int values[5];
} QvSmlDidtExitConfig;

typedef struct QvSmlDidtCount {
    int values[4];
} QvSmlDidtCount;

/* ---- Clocks (MHz) ---- */

typedef enum QvSmlClockIp {
    QV_SML_CLOCK_IP_CSC = 0,
    QV_SML_CLOCK_IP_DLA = 1,
    QV_SML_CLOCK_IP_MC = 2,
    QV_SML_CLOCK_IP_MC0 = 3,
    QV_SML_CLOCK_IP_MC1 = 4,
    QV_SML_CLOCK_IP_VPUE = 5,
    QV_SML_CLOCK_IP_VPUD = 6,
    QV_SML_CLOCK_IP_SOC = 7,
    QV_SML_CLOCK_IP_DNOC = 8,
    QV_SML_CLOCK_IP_GPU = 9,
    QV_SML_CLOCK_IP_CCX = 10,
    QV_SML_CLOCK_IP_XCORE = 11,
    QV_SML_CLOCK_IP_XPU = 12
} QvSmlClockIp;

/* Clock generators with spread spectrum. */
typedef enum QvSmlClockSsIp {
    QV_SML_CLOCK_SS_IP_CSC = 0,
    QV_SML_CLOCK_SS_IP_XCORE = 1,
    QV_SML_CLOCK_SS_IP_VPUE = 2,
    QV_SML_CLOCK_SS_IP_VPUD = 3,
    QV_SML_CLOCK_SS_IP_SOC = 4,
    QV_SML_CLOCK_SS_IP_DNOC = 5
} QvSmlClockSsIp;

/* The three spread-spectrum parameters of one generator, in the driver's order. */
typedef struct QvSmlSpreadSpectrum {
    unsigned int values[3];
} QvSmlSpreadSpectrum;

typedef struct QvSmlClockSs {
    unsigned int values[3];
    int notReported; /* 1 when the driver did not report the generator */
} QvSmlClockSs;

typedef struct QvSmlClockSsMode {
    QvSmlClockSs csc;
    QvSmlClockSs xcore;
    QvSmlClockSs vpue;
    QvSmlClockSs vpud;
    QvSmlClockSs soc;
    QvSmlClockSs dnoc;
} QvSmlClockSsMode;

/* ---- DPM ---- */

/* Highest DPM level per IP; -1 when not reported. */
typedef struct QvSmlQvrDpmPerfLevel {
    int xcore;
    int mc;
    int soc;
    int dnoc;
    int vpue;
    int vpud;
    int ccx;
} QvSmlQvrDpmPerfLevel;

/* Clock (MHz) or voltage of each DPM level of one IP; `count` valid. */
typedef struct QvSmlDpmLevels {
    unsigned int values[QV_SML_MAX_DPM_LEVELS];
    unsigned int count;
} QvSmlDpmLevels;

typedef struct QvSmlDpmForAll {
    QvSmlDpmLevels dla;
    QvSmlDpmLevels xcore;
    QvSmlDpmLevels mc;
    QvSmlDpmLevels soc;
    QvSmlDpmLevels dnoc;
    QvSmlDpmLevels vpue;
    QvSmlDpmLevels vpud;
    QvSmlDpmLevels ccx;
    QvSmlDpmLevels g2d;
    QvSmlDpmLevels eth;
} QvSmlDpmForAll;

/* The five DPM parameters of one IP as the driver gives them; -1 when not given. */
typedef struct QvSmlDpmIpParam {
    int params[5];
} QvSmlDpmIpParam;

typedef struct QvSmlDpmParam {
    QvSmlDpmIpParam xcore;
    QvSmlDpmIpParam mc;
    QvSmlDpmIpParam soc;
    QvSmlDpmIpParam dnoc;
    QvSmlDpmIpParam vpue;
    QvSmlDpmIpParam vpud;
    QvSmlDpmIpParam eth;
    QvSmlDpmIpParam ccx;
} QvSmlDpmParam;

typedef struct QvSmlDpmInterval {
    unsigned short interval;
} QvSmlDpmInterval;

/* One DPM level table of the driver's table control: three values per entry. */
typedef struct QvSmlDpmInfo {
    int entries[QV_SML_MAX_DPM_LEVELS][3];
    int count;
} QvSmlDpmInfo;

/* Five tables of 16, 4, 4, 4 and 4 entries. */
typedef struct QvSmlDpmInfoForAll {
    QvSmlDpmInfo tables[5];
} QvSmlDpmInfoForAll;

/* The maximum-level rows of one table: three pairs. */
typedef struct QvSmlDpmMax {
    int rows[3][2];
} QvSmlDpmMax;

typedef struct QvSmlDpmMaxForAll {
    QvSmlDpmMax tables[5];
} QvSmlDpmMaxForAll;

/* ---- Utilisation ---- */

/* Three pairs of a memory-information value and its use value:
 * values[0], [2], [4] from the information text, [1], [3], [5] from the use text. */
typedef struct QvSmlMemoryInfo {
    long long values[6];
} QvSmlMemoryInfo;

QVSML_CHECK_SIZE(QvSmlTemperatureSensors, 4);
QVSML_CHECK_SIZE(QvSmlTemperatureSensor, 68);
QVSML_CHECK_SIZE(QvSmlTemperatureSensorForAll, 2384);
QVSML_CHECK_OFFSET(QvSmlTemperatureSensorForAll, count, 2380);
QVSML_CHECK_SIZE(QvSmlPmbusUnit, 4);
QVSML_CHECK_SIZE(QvSmlPmbusInfo, 12);
QVSML_CHECK_SIZE(QvSmlBoardPowerLimitInfo, 16);
QVSML_CHECK_SIZE(QvSmlDpmIp, 4);
QVSML_CHECK_SIZE(QvSmlCtfInfo, 16);
QVSML_CHECK_OFFSET(QvSmlCtfInfo, data, 8);
QVSML_CHECK_SIZE(QvSmlDidt, 24);
QVSML_CHECK_SIZE(QvSmlDdc, 24);
QVSML_CHECK_SIZE(QvSmlDidtExitConfig, 20);
QVSML_CHECK_SIZE(QvSmlDidtCount, 16);
QVSML_CHECK_SIZE(QvSmlClockIp, 4);
QVSML_CHECK_SIZE(QvSmlClockSsIp, 4);
QVSML_CHECK_SIZE(QvSmlSpreadSpectrum, 12);
QVSML_CHECK_SIZE(QvSmlClockSsMode, 96);
QVSML_CHECK_OFFSET(QvSmlClockSsMode, dnoc, 80);
QVSML_CHECK_SIZE(QvSmlQvrDpmPerfLevel, 28);
QVSML_CHECK_SIZE(QvSmlDpmLevels, 68);
QVSML_CHECK_SIZE(QvSmlDpmForAll, 680);
QVSML_CHECK_OFFSET(QvSmlDpmForAll, eth, 612);
QVSML_CHECK_SIZE(QvSmlDpmParam, 160);
QVSML_CHECK_OFFSET(QvSmlDpmParam, ccx, 140);
QVSML_CHECK_SIZE(QvSmlDpmInterval, 2);
QVSML_CHECK_SIZE(QvSmlDpmInfo, 196);
QVSML_CHECK_SIZE(QvSmlDpmInfoForAll, 980);
QVSML_CHECK_SIZE(QvSmlDpmMax, 24);
QVSML_CHECK_SIZE(QvSmlDpmMaxForAll, 120);
QVSML_CHECK_SIZE(QvSmlMemoryInfo, 48);

/* ---- Temperatures ---- */
/* One sensor kind of die 0; for the hot spot, the hottest die. */
QvSmlReturn qvSmlGetTemperatureInfo(unsigned int id, QvSmlTemperatureSensors sensor, int* temperature);
QvSmlReturn qvSmlGetDieTemperatureInfo(unsigned int id, unsigned int die, QvSmlTemperatureSensors sensor,
                                       int* temperature);
/* The temperatures of one die; fields the die does not report read 0xFFFF. */
QvSmlReturn qvSmlGetDieTemperature(unsigned int id, unsigned int die, QvSmlTemperature* temperature);
QvSmlReturn qvSmlGetDieTemperatureSensor(unsigned int id, unsigned int die, QvSmlTemperatureSensorForAll* sensors);
/* Every die merged: the highest reported value per field. */
QvSmlReturn qvSmlGetTemperature(unsigned int id, QvSmlTemperature* temperature);
QvSmlReturn qvSmlGetTemperatureSensor(unsigned int id, QvSmlTemperatureSensorForAll* sensors);

/* ---- Power ---- */
/* The first die that supports the rail answers. */
QvSmlReturn qvSmlGetPmbusInfo(unsigned int id, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info);
QvSmlReturn qvSmlGetDiePmbusInfo(unsigned int id, unsigned int die, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info);
/* *count in: room in ways; out: the number of board power inputs (10 when short). */
QvSmlReturn qvSmlGetBoardPowerInfo(unsigned int id, unsigned int* count, QvSmlBoardWayElectricInfo* ways);
/* Power state (1 on, 0 off, -1 harvested) of each instance of the IP;
 * *count in: room; out: the number of instances (10 when short). */
QvSmlReturn qvSmlGetPowerStateInfo(unsigned int id, QvSmlDpmIp ip, int* states, unsigned int* count);
QvSmlReturn qvSmlGetDiePowerStateInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, int* states,
                                      unsigned int* count);
/* Board power limit in milliwatts. */
QvSmlReturn qvSmlGetBoardPowerLimit(unsigned int id, unsigned int* limit);
QvSmlReturn qvSmlGetBoardPowerLimitInfo(unsigned int id, QvSmlBoardPowerLimitInfo* info);
/* Writes the board power configuration of die 0. */
QvSmlReturn qvSmlSetBoardPowerLimit(unsigned int id, unsigned int limit);
/* 1 unless some die reports 0. */
QvSmlReturn qvSmlGetPowerMode(unsigned int id, unsigned int* mode);
QvSmlReturn qvSmlSetPowerMode(unsigned int id, unsigned int mode);
QvSmlReturn qvSmlGetDiePowerMode(unsigned int id, unsigned int die, unsigned int* mode);
/* PCI power state; a limited device is read through its PCI directory. */
QvSmlReturn qvSmlGetPciPowerState(unsigned int id, QvSmlPciPowerState* state);
QvSmlReturn qvSmlSetDiePowerMode(unsigned int id, unsigned int die, unsigned int mode);

/* ---- Event counters and critical-temperature information ---- */
/* 64-bit counter of die 0 / of one die; clearing a device clears every die. */
QvSmlReturn qvSmlGetCounter(unsigned int id, QvSmlCounterType type, unsigned long* value);
QvSmlReturn qvSmlClearCounter(unsigned int id, QvSmlCounterType type);
QvSmlReturn qvSmlGetDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type, unsigned long* value);
QvSmlReturn qvSmlClearDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type);
QvSmlReturn qvSmlGetCtfInfo(unsigned int id, int index, QvSmlCtfInfo* info);
QvSmlReturn qvSmlGetDieCtfInfo(unsigned int id, unsigned int die, int index, QvSmlCtfInfo* info);

/* ---- DIDT and DDC (device-level setters apply to every die) ---- */
QvSmlReturn qvSmlGetDidtStatus(unsigned int id, QvSmlDidt* status);
QvSmlReturn qvSmlSetDidtToggle(unsigned int id, unsigned int on);
QvSmlReturn qvSmlGetDidtLimit(unsigned int id, unsigned int* limit);
QvSmlReturn qvSmlSetDidtLimit(unsigned int id, unsigned int limit);
QvSmlReturn qvSmlSetDidtCounterToggle(unsigned int id, unsigned int on);
/* The fourth DDC value of die 0, stored only on success. */
QvSmlReturn qvSmlGetDdcValue(unsigned int id, int* value);
QvSmlReturn qvSmlGetDdc(unsigned int id, QvSmlDdc* ddc);
QvSmlReturn qvSmlSetDdc(unsigned int id, const QvSmlDdc* ddc);
QvSmlReturn qvSmlGetDidtExitConfig(unsigned int id, QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlSetDidtExitConfig(unsigned int id, const QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlGetDidtCount(unsigned int id, QvSmlDidtCount* count);
QvSmlReturn qvSmlSetDidtCount(unsigned int id, const QvSmlDidtCount* count);
QvSmlReturn qvSmlGetDieDidtStatus(unsigned int id, unsigned int die, QvSmlDidt* status);
QvSmlReturn qvSmlSetDieDidtToggle(unsigned int id, unsigned int die, unsigned int on);
QvSmlReturn qvSmlSetDieDidtCounterToggle(unsigned int id, unsigned int die, unsigned int on);
QvSmlReturn qvSmlGetDieDidtLimit(unsigned int id, unsigned int die, unsigned int* limit);
QvSmlReturn qvSmlSetDieDidtLimit(unsigned int id, unsigned int die, unsigned int limit);
/* No die check: the die index goes to the driver as given. */
QvSmlReturn qvSmlGetDieDdcValue(unsigned int id, unsigned int die, int* value);
QvSmlReturn qvSmlGetDieDdc(unsigned int id, unsigned int die, QvSmlDdc* ddc);
QvSmlReturn qvSmlSetDieDdc(unsigned int id, unsigned int die, const QvSmlDdc* ddc);
QvSmlReturn qvSmlGetDieDidtExitConfig(unsigned int id, unsigned int die, QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlSetDieDidtExitConfig(unsigned int id, unsigned int die, const QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlGetDieDidtCount(unsigned int id, unsigned int die, QvSmlDidtCount* count);
QvSmlReturn qvSmlSetDieDidtCount(unsigned int id, unsigned int die, const QvSmlDidtCount* count);

/* ---- Clock readings ---- */
/* Frequencies of one clock IP (die 0 / one die); *count in: room; out: values. */
QvSmlReturn qvSmlGetClocks(unsigned int id, QvSmlClockIp ip, unsigned int* frequencies, unsigned int* count);
QvSmlReturn qvSmlGetDieClocks(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int* frequencies,
                              unsigned int* count);
/* The throttle-reason masks of all dies ORed / of one die. */
QvSmlReturn qvSmlGetCurrentClocksThrottleReason(unsigned int id, unsigned long long* reasons);
QvSmlReturn qvSmlGetDieCurrentClocksThrottleReason(unsigned int id, unsigned int die, unsigned long long* reasons);
QvSmlReturn qvSmlGetClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies);
QvSmlReturn qvSmlGetRealClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies, QvSmlClockStatusForAll* status);
/* No die check: the die index goes to the clock service as given. */
QvSmlReturn qvSmlGetDieClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies);
QvSmlReturn qvSmlGetDieRealClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies,
                                      QvSmlClockStatusForAll* status);
QvSmlReturn qvSmlGetClockSsMode(unsigned int id, QvSmlClockSsMode* mode);
QvSmlReturn qvSmlSetClockSsMode(unsigned int id, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings);
QvSmlReturn qvSmlDisableClockSsMode(unsigned int id, QvSmlClockSsIp ip);
QvSmlReturn qvSmlGetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsMode* mode);
QvSmlReturn qvSmlSetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings);
QvSmlReturn qvSmlDisableDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip);

/* ---- DPM ---- */
QvSmlReturn qvSmlGetDpmIpClockInfo(unsigned int id, QvSmlDpmIp ip, unsigned int* values, unsigned int* count);
QvSmlReturn qvSmlGetDpmIpVddInfo(unsigned int id, QvSmlDpmIp ip, unsigned int* values, unsigned int* count);
QvSmlReturn qvSmlGetCurrentDpmIpPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlGetDpmMaxPerfLevel(unsigned int id, QvSmlQvrDpmPerfLevel* levels);
QvSmlReturn qvSmlGetDpmIpMaxPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlSetDpmIpMaxPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlGetCurrentDieDpmIpPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlGetDieDpmIpMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlGetDpmInterval(unsigned int id, QvSmlDpmInterval* interval);
QvSmlReturn qvSmlSetDpmInterval(unsigned int id, QvSmlDpmIp ip, unsigned short interval);
QvSmlReturn qvSmlGetDpmParam(unsigned int id, QvSmlDpmParam* param);
QvSmlReturn qvSmlGetDpmClockInfo(unsigned int id, QvSmlDpmForAll* clocks);
QvSmlReturn qvSmlGetDpmVddInfo(unsigned int id, QvSmlDpmForAll* voltages);
QvSmlReturn qvSmlGetCurrentDpmPerfLevel(unsigned int id, QvSmlDpmPerfLevel* levels);
QvSmlReturn qvSmlSetDpmIpPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlGetDpmCounter(unsigned int id, QvSmlDpmCounterForAll* counters);
QvSmlReturn qvSmlClearDpmCounter(unsigned int id, QvSmlDpmIp ip);
QvSmlReturn qvSmlGetAllDpmMaxPerfLevel(unsigned int id, QvSmlDpmPerfLevel* levels);
/* R380 chips only: the highest xcore level of every die. */
QvSmlReturn qvSmlSetXcoreMaxPerfLevel(unsigned int id, unsigned int level);
QvSmlReturn qvSmlGetDpmMax(unsigned int id, QvSmlDpmMaxForAll* max);
QvSmlReturn qvSmlSetDpmMax(unsigned int id, QvSmlDpmIp ip, int row, int value);
QvSmlReturn qvSmlGetDpmBackup(unsigned int id, QvSmlDpmInfoForAll* tables);
QvSmlReturn qvSmlSetDpmBackup(unsigned int id, QvSmlDpmIp ip, int level, int value1, int value2, int value3);
QvSmlReturn qvSmlGetDpmCurrent(unsigned int id, QvSmlDpmInfoForAll* tables);
/* Action 0 or 1. */
QvSmlReturn qvSmlSetDpmHideAction(unsigned int id, int action);
QvSmlReturn qvSmlGetDpmHide(unsigned int id, QvSmlDpmInfoForAll* tables);
QvSmlReturn qvSmlSetDpmHide(unsigned int id, QvSmlDpmIp ip, int level, int value1, int value2, int value3);
QvSmlReturn qvSmlGetDieDpmClockInfo(unsigned int id, unsigned int die, QvSmlDpmForAll* clocks);
QvSmlReturn qvSmlGetDieDpmVddInfo(unsigned int id, unsigned int die, QvSmlDpmForAll* voltages);
QvSmlReturn qvSmlGetCurrentDieDpmPerfLevel(unsigned int id, unsigned int die, QvSmlDpmPerfLevel* levels);
QvSmlReturn qvSmlSetDieDpmIpPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlGetDieDpmCounter(unsigned int id, unsigned int die, QvSmlDpmCounterForAll* counters);
QvSmlReturn qvSmlClearDieDpmCounter(unsigned int id, unsigned int die, QvSmlDpmIp ip);
QvSmlReturn qvSmlGetDieDpmInterval(unsigned int id, unsigned int die, QvSmlDpmInterval* interval);
QvSmlReturn qvSmlSetDieDpmInterval(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned short interval);
QvSmlReturn qvSmlGetDieDpmParam(unsigned int id, unsigned int die, QvSmlDpmParam* param);
QvSmlReturn qvSmlGetDieAllDpmMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmPerfLevel* levels);
QvSmlReturn qvSmlGetDieDpmIpClockInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* values,
                                      unsigned int* count);
QvSmlReturn qvSmlGetDieDpmIpVddInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* values,
                                    unsigned int* count);
QvSmlReturn qvSmlSetDieDpmIpMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlSetDieXcoreMaxPerfLevel(unsigned int id, unsigned int die, unsigned int level);

/* ---- Utilisation ---- */
/* The dies' memory figures added (the last pair is die 0's). */
QvSmlReturn qvSmlGetMemoryInfo(unsigned int id, QvSmlMemoryInfo* memory);
QvSmlReturn qvSmlGetDieMemoryInfo(unsigned int id, unsigned int die, QvSmlMemoryInfo* memory);
/* Usage in percent, the average over the dies. */
QvSmlReturn qvSmlGetDeviceIpUsage(unsigned int id, QvSmlUsageIp ip, int* usage);
QvSmlReturn qvSmlGetDieIpUsage(unsigned int id, unsigned int die, QvSmlUsageIp ip, int* usage);
/* One usage value per compute unit; *count and *dpcCount in: room; out: values
 * and DPCs reported (10 with the needed numbers when either room is short). */
QvSmlReturn qvSmlGetXcoreApUsage(unsigned int id, unsigned int* usage, unsigned int* count, unsigned int* dpcCount);
QvSmlReturn qvSmlGetDieXcoreApUsage(unsigned int id, unsigned int die, unsigned int* usage, unsigned int* count,
                                    unsigned int* dpcCount);
QvSmlReturn qvSmlGetApUsageToggle(unsigned int id, unsigned int* on);
/* Any non-zero toggle switches the statistics on. */
QvSmlReturn qvSmlSetApUsageToggle(unsigned int id, int on);
QvSmlReturn qvSmlGetDieApUsageToggle(unsigned int id, unsigned int die, unsigned int* on);
QvSmlReturn qvSmlSetDieApUsageToggle(unsigned int id, unsigned int die, int on);

/* ======================================================================
 * Section: PCIe link, versions, registers and GPU slicing
 * ====================================================================== */

/* Upstream bandwidth of die 0: six values in the order of the driver's
 * lines; their meaning is the driver's. */
typedef struct QvSmlPcieBandwidth {
    int values[6];
} QvSmlPcieBandwidth;

/* The first and the third value of QvSmlPcieBandwidth. */
typedef struct QvSmlPcieThroughput {
    unsigned int values[2];
} QvSmlPcieThroughput;

/* PCIe generation: 2.5, 5.0, 8.0, 16.0 and 32.0 GT/s. */
typedef enum QvSmlPciGen {
    QV_SML_PCI_GEN1 = 1,
    QV_SML_PCI_GEN2 = 2,
    QV_SML_PCI_GEN3 = 3,
    QV_SML_PCI_GEN4 = 4,
    QV_SML_PCI_GEN5 = 5,
    QV_SML_PCI_GEN_RANGE = 0x7FFFFFFF /* keeps any 32-bit value a valid argument */
} QvSmlPciGen;

/* One version text of a die. */
typedef enum QvSmlVersionUnit {
    QV_SML_VERSION_UNIT_VBIOS = 0,
    QV_SML_VERSION_UNIT_DRIVER = 1,
    QV_SML_VERSION_UNIT_SMP0 = 2,
    QV_SML_VERSION_UNIT_SMP1 = 3,
    QV_SML_VERSION_UNIT_CCX0 = 4,
    QV_SML_VERSION_UNIT_CCX1 = 5,
    QV_SML_VERSION_UNIT_CCX2 = 6,
    QV_SML_VERSION_UNIT_CCX3 = 7,
    QV_SML_VERSION_UNIT_RANGE = 0x7FFFFFFF /* keeps any 32-bit value a valid argument */
} QvSmlVersionUnit;

/* The driver's scheduling class of a sliced device, passed through as its
 * number. */
typedef enum QvSmlSchedClass {
    QV_SML_SCHED_CLASS_0 = 0,
    QV_SML_SCHED_CLASS_1 = 1,
    QV_SML_SCHED_CLASS_2 = 2,
    QV_SML_SCHED_CLASS_RANGE = 0x7FFFFFFF /* keeps any 32-bit value a valid argument */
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

QVSML_CHECK_SIZE(QvSmlPcieBandwidth, 24);
QVSML_CHECK_SIZE(QvSmlPcieThroughput, 8);
QVSML_CHECK_SIZE(QvSmlPciGen, 4);
QVSML_CHECK_SIZE(QvSmlVersionUnit, 4);
QVSML_CHECK_SIZE(QvSmlSchedClass, 4);
QVSML_CHECK_SIZE(QvSmlSgpuAvailableQuota, 12);
QVSML_CHECK_SIZE(QvSmlSgpuInfo, 124);
QVSML_CHECK_OFFSET(QvSmlSgpuInfo, online, 24);
QVSML_CHECK_OFFSET(QvSmlSgpuInfo, uuid, 28);
QVSML_CHECK_SIZE(QvSmlSgpuMemoryInfo, 24);

/* PCIe link. */
/* Current link speed (GT/s) and width of die 0. */
QvSmlReturn qvSmlGetPcieInfo(unsigned int id, QvSmlPcieInfo* link);
/* The lower of the device's and its bridge's maxima; 25 when the bridge
 * cannot be found. */
QvSmlReturn qvSmlGetPcieMaxLinkInfo(unsigned int id, QvSmlPcieInfo* link);
QvSmlReturn qvSmlGetPcieThroughput(unsigned int id, QvSmlPcieThroughput* throughput);
/* Generation 1 to the link's maximum (9 otherwise). */
QvSmlReturn qvSmlSetPciSpeed(unsigned int id, QvSmlPciGen gen);
QvSmlReturn qvSmlGetPciDelay(unsigned int id, unsigned int* delay);
/* Delay 1 to 10000 (9 otherwise). */
QvSmlReturn qvSmlSetPciDelay(unsigned int id, unsigned int delay);
/* Physical slot number from the firmware's SMBIOS slot table. */
QvSmlReturn qvSmlGetDeviceSlot(unsigned int id, unsigned int* slot);
QvSmlReturn qvSmlGetPcieBandwidth(unsigned int id, QvSmlPcieBandwidth* bandwidth);

/* Versions. */
/* VBIOS, driver, compute platform and firmware versions of die 0. */
QvSmlReturn qvSmlGetVersion(unsigned int id, QvSmlVersion* version);
QvSmlReturn qvSmlGetDieVersion(unsigned int id, unsigned int die, QvSmlVersion* version);
/* *length in: room of version; out: the needed length (text + NUL). A
 * limited device serves unit 0 (VBIOS) only. */
QvSmlReturn qvSmlGetDeviceVersion(unsigned int id, QvSmlVersionUnit unit, char* version, unsigned int* length);
QvSmlReturn qvSmlGetDeviceDieVersion(unsigned int id, unsigned int die, QvSmlVersionUnit unit, char* version,
                                     unsigned int* length);
/* Power-play table version; length is the room of version (not written back). */
QvSmlReturn qvSmlGetPptableVersion(unsigned int id, unsigned int length, char* version);
QvSmlReturn qvSmlGetDiePptableVersion(unsigned int id, unsigned int die, unsigned int length, char* version);
/* Version of the installed GPU compute platform; needs no device. *length is
 * the room of version (not written back). */
QvSmlReturn qvSmlGetZeluVersion(char* version, unsigned int* length);

/* Registers (32-bit words). */
/* *count in: room of data in words; out: words read (1, or 256 for an XRBM
 * register, which needs room for 256: else 10 with *count 256). Die 0. */
QvSmlReturn qvSmlGetRegisterData(unsigned int id, unsigned long address, unsigned int* data, unsigned int* count);
/* *count consecutive registers at address, address + 4, ... Die 0. */
QvSmlReturn qvSmlGetSerialRegisterData(unsigned int id, unsigned long address, unsigned int* data,
                                       unsigned int* count);
QvSmlReturn qvSmlSetRegisterData(unsigned int id, unsigned long address, unsigned int value);
/* 0 or 1. */
QvSmlReturn qvSmlGetDeviceEthStatus(unsigned int id, unsigned int* status);
/* The die index reaches the register service unchecked. */
QvSmlReturn qvSmlGetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int* data,
                                    unsigned int* count);
QvSmlReturn qvSmlGetDieSerialRegisterData(unsigned int id, unsigned int die, unsigned long address,
                                          unsigned int* data, unsigned int* count);
QvSmlReturn qvSmlSetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int value);

/* GPU slicing (sGPU). A slice id N names the slice folder sgpuN of the
 * device; every slice function but the toggle and the count needs slicing
 * mode (3 otherwise). */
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

/* ====================== end of sections ====================== */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_API_QVSML_H */
