/* qvsml/device.h: devices and the device registry (library initialisation, identity,
 * limited devices, boards, network interfaces, result texts). */
#ifndef QVSML_DEVICE_H
#define QVSML_DEVICE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Product family of a device. */
typedef enum QvSmlDeviceBrand {
    QV_SML_BRAND_UNKNOWN = 0,
    QV_SML_BRAND_QVP = 1,
    QV_SML_BRAND_QVR = 2,
    QV_SML_BRAND_ISA20 = 3,
    QV_SML_BRAND_QVW = 4,
    QV_SML_DEVICE_BRAND_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_DEVICE_BRAND_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlDeviceBrand;

typedef enum QvSmlDeviceVirtualizationMode {
    QV_SML_VIRTUALIZATION_NONE = 0, /* no SR-IOV */
    QV_SML_VIRTUALIZATION_PF = 1,   /* physical function that carries virtual functions */
    QV_SML_VIRTUALIZATION_VF = 2,   /* virtual function */
    QV_SML_DEVICE_VIRTUALIZATION_MODE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_DEVICE_VIRTUALIZATION_MODE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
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
/* The device and die a driver GPU id names: the device id as above (9999 when
 * none), the die index from the upper 16 bits; returns 0 after the pointer test. */
QvSmlReturn qvSmlGetDeviceDieIdByGpuId(unsigned int gpuId, unsigned int* id, unsigned int* die);
/* Number of network interfaces found by discovery: a count. */
int qvSmlGetTargetNiCount(void);
QvSmlReturn qvSmlGetNiName(unsigned int index, unsigned int size, char* name);
QvSmlReturn qvSmlGetDeviceDieId(unsigned int id, unsigned int* dieId);
QvSmlReturn qvSmlGetApAvailableInfo(unsigned int id, QvSmlXcoreAp* ap);
QvSmlReturn qvSmlGetDieApAvailableInfo(unsigned int id, unsigned int die, QvSmlXcoreAp* ap);
QvSmlReturn qvSmlGetVendorId(unsigned int id, unsigned int* vendorId);
QvSmlReturn qvSmlGetVendorDeviceId(unsigned int id, unsigned int* deviceId);
/* *size in: room of type; out (on 10): the needed size. */
QvSmlReturn qvSmlGetDeviceBoardType(unsigned int id, unsigned int* size, char* type);
QvSmlReturn qvSmlGetSysInfo(unsigned int id, QvSmlSysInfo* info);
QvSmlReturn qvSmlGetRenderId(unsigned int id, unsigned int* renderMinor);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_DEVICE_H */
