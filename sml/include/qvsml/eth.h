/* qvsml/eth.h: the Ethernet ports of a board (die 0): link-training
 * configuration and start, the serdes signal-quality table, the pass-through
 * to the firmware's Ethernet API (the proxy), bandwidth and throughput. */
#ifndef QVSML_ETH_H
#define QVSML_ETH_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum QvSmlEthTrainWorkMode {
    QV_SML_ETH_TRAIN_WORK_MODE_0 = 0,
    QV_SML_ETH_TRAIN_WORK_MODE_1 = 1,
    QV_SML_ETH_TRAIN_WORK_MODE_2 = 2,
    QV_SML_ETH_TRAIN_WORK_MODE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_ETH_TRAIN_WORK_MODE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlEthTrainWorkMode;

typedef enum QvSmlEthTrainLoopbackMode {
    QV_SML_ETH_TRAIN_LOOPBACK_MODE_0 = 0,
    QV_SML_ETH_TRAIN_LOOPBACK_MODE_1 = 1,
    QV_SML_ETH_TRAIN_LOOPBACK_MODE_2 = 2,
    QV_SML_ETH_TRAIN_LOOPBACK_MODE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_ETH_TRAIN_LOOPBACK_MODE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlEthTrainLoopbackMode;

typedef enum QvSmlEthTrainPortType {
    QV_SML_ETH_TRAIN_PORT_TYPE_0 = 0,
    QV_SML_ETH_TRAIN_PORT_TYPE_1 = 1,
    QV_SML_ETH_TRAIN_PORT_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_ETH_TRAIN_PORT_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlEthTrainPortType;

/* The mode of a link training. */
typedef enum QvSmlEthMode {
    QV_SML_ETH_MODE_0 = 0,
    QV_SML_ETH_MODE_1 = 1,
    QV_SML_ETH_MODE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_ETH_MODE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlEthMode;

/* The largest argument count of a proxy call. */
#define QV_SML_ETH_PROXY_MAX_ARGS 10

typedef struct QvSmlEthTrainConfig {
    unsigned int workMode;     /* QvSmlEthTrainWorkMode, 0 to 2 */
    unsigned int loopbackMode; /* QvSmlEthTrainLoopbackMode, 0 to 2 */
    unsigned int portType;     /* QvSmlEthTrainPortType, 0 or 1 */
} QvSmlEthTrainConfig;

/* The four values of one lane of the serdes table. */
typedef struct QvSmlEthSerdesSnrInfo {
    unsigned int values[4];
} QvSmlEthSerdesSnrInfo;

typedef struct QvSmlEthProxyApiCallParams {
    unsigned int apiId;
    unsigned int argCount; /* at most QV_SML_ETH_PROXY_MAX_ARGS */
    unsigned int args[QV_SML_ETH_PROXY_MAX_ARGS];
    unsigned int lastValue; /* the fourth number of the request */
} QvSmlEthProxyApiCallParams;

/* The proxy's reply, folded into "output<n>:<line>;" items. */
typedef struct QvSmlEthProxyApiData {
    char text[1025];
} QvSmlEthProxyApiData;

/* Six values in the order of the driver's lines, and "rdma" or "p2p". */
typedef struct QvSmlEthBandwidth {
    int values[6];
    char mode[5];
} QvSmlEthBandwidth;

/* The second and the sixth value of QvSmlEthBandwidth. */
typedef struct QvSmlEthThroughput {
    unsigned int values[2];
} QvSmlEthThroughput;

QVSML_CHECK_SIZE(QvSmlEthTrainWorkMode, 4);
QVSML_CHECK_SIZE(QvSmlEthTrainLoopbackMode, 4);
QVSML_CHECK_SIZE(QvSmlEthTrainPortType, 4);
QVSML_CHECK_SIZE(QvSmlEthMode, 4);
QVSML_CHECK_SIZE(QvSmlEthTrainConfig, 12);
QVSML_CHECK_SIZE(QvSmlEthSerdesSnrInfo, 16);
QVSML_CHECK_SIZE(QvSmlEthProxyApiCallParams, 52);
QVSML_CHECK_OFFSET(QvSmlEthProxyApiCallParams, lastValue, 48);
QVSML_CHECK_SIZE(QvSmlEthProxyApiData, 1025);
QVSML_CHECK_SIZE(QvSmlEthBandwidth, 32);
QVSML_CHECK_OFFSET(QvSmlEthBandwidth, mode, 24);
QVSML_CHECK_SIZE(QvSmlEthThroughput, 8);

QvSmlReturn qvSmlGetEthBandwidth(unsigned int id, QvSmlEthBandwidth* bandwidth);
QvSmlReturn qvSmlGetEthThroughput(unsigned int id, QvSmlEthThroughput* throughput);
/* Stores the table's two dimensions (10 when a count is smaller) and fills
 * first count x second count entries. */
QvSmlReturn qvSmlGetEthSerdesSnrInfo(unsigned int id, QvSmlEthSerdesSnrInfo* entries, unsigned int* firstCount,
                                     unsigned int* secondCount);
/* The proxy functions look the device up before testing their pointers. */
QvSmlReturn qvsmlGetEthProxyApi(unsigned int id, QvSmlEthProxyApiCallParams* request, QvSmlEthProxyApiData* reply);
QvSmlReturn qvsmlSetEthProxyApi(unsigned int id, QvSmlEthProxyApiCallParams* request);
QvSmlReturn qvSmlShowEthTrainConfig(unsigned int id, QvSmlEthTrainConfig* config);
/* Values out of range give 9. */
QvSmlReturn qvSmlSetEthTrainConfig(unsigned int id, QvSmlEthTrainWorkMode workMode,
                                   QvSmlEthTrainLoopbackMode loopbackMode, QvSmlEthTrainPortType portType);
QvSmlReturn qvSmlStartEthTrain(unsigned int id, QvSmlEthMode mode, unsigned int value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_ETH_H */
