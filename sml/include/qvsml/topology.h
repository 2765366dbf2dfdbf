/* qvsml/topology.h: topology, CPU and NUMA affinity, interconnect peers. */
#ifndef QVSML_TOPOLOGY_H
#define QVSML_TOPOLOGY_H

#include "qvsml/device.h"
#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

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
    QV_SML_TOPOLOGY_UNKNOWN = 8,
    QV_SML_GPU_TOPOLOGY_LEVEL_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_GPU_TOPOLOGY_LEVEL_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_TOPOLOGY_H */
