/* qvsml/selvo_link.h: the GPU-to-GPU interconnect (SelvoLink) of a device and
 * of each die: per-port bandwidth, traffic and AER counters, link speed and
 * width, port states, the link control state and the board topology values.
 *
 * Port arrays come with an in/out count (room in, ports out; 10 and the needed
 * count when the room is short). On a two-die device the device-level port
 * readings give one merged view of seven ports: die 0's ports 1 to 3, die 1's
 * ports 1 to 3, then die 1's upstream port. */
#ifndef QVSML_SELVO_LINK_H
#define QVSML_SELVO_LINK_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which counter set a bandwidth or traffic reading takes: 0 the first, any
 * other value the second. */
typedef enum QvSmlSelvoLinkType {
    QV_SML_SELVO_LINK_TYPE_I = 0,
    QV_SML_SELVO_LINK_TYPE_T = 1,
    QV_SML_SELVO_LINK_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_SELVO_LINK_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlSelvoLinkType;

/* The two values of a port as the driver reports them (its first and second line). */
typedef struct QvSmlSelvoLinkBandwidth {
    int first;
    int second;
} QvSmlSelvoLinkBandwidth;

/* The two traffic counters of a port. */
typedef struct QvSmlSelvoLinkTrafficStat {
    long long first;
    long long second;
} QvSmlSelvoLinkTrafficStat;

/* The two AER counters of a port. */
typedef struct QvSmlSelvoLinkAer {
    int first;
    int second;
} QvSmlSelvoLinkAer;

/* Link speed (as the driver reports it) and width of one port. */
typedef struct QvSmlSingleQvlkInfo {
    float speed;
    unsigned int width;
} QvSmlSingleQvlkInfo;

/* Speed and width of seven ports: entry i of both arrays is port i. */
typedef struct QvSmlSelvoLinkInfo {
    float speed[7];
    unsigned int width[7];
} QvSmlSelvoLinkInfo;

/* The three values of the die's topology file, in order: the board topology
 * kind, the position of the device and a third value of the driver's. */
typedef struct QvSmlSelvoLinkTopo {
    unsigned int topologyKind;
    unsigned int position;
    unsigned int third;
} QvSmlSelvoLinkTopo;

typedef struct QvSmlSelvoLinkState {
    unsigned int state; /* the link control state */
} QvSmlSelvoLinkState;

/* The state of one port: 0 to 4 as the driver reports them, 5 unknown. */
typedef struct QvSmlQvlkPortState {
    int state;
} QvSmlQvlkPortState;

QVSML_CHECK_SIZE(QvSmlSelvoLinkType, 4);
QVSML_CHECK_SIZE(QvSmlSelvoLinkBandwidth, 8);
QVSML_CHECK_SIZE(QvSmlSelvoLinkTrafficStat, 16);
QVSML_CHECK_SIZE(QvSmlSelvoLinkAer, 8);
QVSML_CHECK_SIZE(QvSmlSingleQvlkInfo, 8);
QVSML_CHECK_SIZE(QvSmlSelvoLinkInfo, 56);
QVSML_CHECK_OFFSET(QvSmlSelvoLinkInfo, width, 28);
QVSML_CHECK_SIZE(QvSmlSelvoLinkTopo, 12);
QVSML_CHECK_SIZE(QvSmlSelvoLinkState, 4);
QVSML_CHECK_SIZE(QvSmlQvlkPortState, 4);

QvSmlReturn qvSmlGetSelvoLinkBandwidth(unsigned int id, QvSmlSelvoLinkType type, unsigned int* count,
                                       QvSmlSelvoLinkBandwidth* ports);
QvSmlReturn qvSmlGetSelvoLinkTrafficStat(unsigned int id, QvSmlSelvoLinkType type, unsigned int* count,
                                         QvSmlSelvoLinkTrafficStat* ports);
QvSmlReturn qvSmlGetSelvoLinkAer(unsigned int id, unsigned int* count, QvSmlSelvoLinkAer* ports);
QvSmlReturn qvSmlGetSelvoLinkInfo(unsigned int id, QvSmlSelvoLinkInfo* info);
QvSmlReturn qvSmlGetSelvoLinkInfo_v2(unsigned int id, unsigned int* count, QvSmlSingleQvlkInfo* ports);
/* The state number and the driver's text for it; *length is the text's room
 * (10 and the needed length when short). */
QvSmlReturn qvSmlGetSelvoLinkState(unsigned int id, QvSmlSelvoLinkState* state, char* text, unsigned int* length);
/* Sets every die; the last non-zero code is returned. */
QvSmlReturn qvSmlSetSelvoLinkState(unsigned int id, unsigned int state);
QvSmlReturn qvSmlGetSelvoLinkPortState(unsigned int id, QvSmlQvlkPortState* states, unsigned int* count);
QvSmlReturn qvSmlGetSelvoLinkTopo(unsigned int id, QvSmlSelvoLinkTopo* topo);

QvSmlReturn qvSmlGetDieSelvoLinkState(unsigned int id, unsigned int die, QvSmlSelvoLinkState* state, char* text,
                                      unsigned int* length);
QvSmlReturn qvSmlGetDieSelvoLinkPortState(unsigned int id, unsigned int die, QvSmlQvlkPortState* states,
                                          unsigned int* count);
QvSmlReturn qvSmlSetDieSelvoLinkState(unsigned int id, unsigned int die, unsigned int state);
QvSmlReturn qvSmlGetDieSelvoLinkInfo(unsigned int id, unsigned int die, QvSmlSingleQvlkInfo* ports,
                                     unsigned int* count);
QvSmlReturn qvSmlGetDieSelvoLinkBandwidth(unsigned int id, unsigned int die, QvSmlSelvoLinkType type,
                                          unsigned int* count, QvSmlSelvoLinkBandwidth* ports);
QvSmlReturn qvSmlGetDieSelvoLinkTrafficStat(unsigned int id, unsigned int die, QvSmlSelvoLinkType type,
                                            unsigned int* count, QvSmlSelvoLinkTrafficStat* ports);
QvSmlReturn qvSmlGetDieSelvoLinkAer(unsigned int id, unsigned int die, unsigned int* count, QvSmlSelvoLinkAer* ports);
QvSmlReturn qvSmlGetDieSelvoLinkTopo(unsigned int id, unsigned int die, QvSmlSelvoLinkTopo* topo);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_SELVO_LINK_H */
