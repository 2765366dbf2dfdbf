/* qvsml/event.h: Driver events: event contexts on the driver's control node (create, arm,
 * wait, trigger, destroy) and the PCI event records the driver keeps (the
 * MMIO-invalid state and the per-kind PCI event lists).
 *
 * The descriptor of the event functions is the one qvSmlOpenQvcd hands out;
 * the caller owns it until qvSmlCloseQvcd.
 */
#ifndef QVSML_EVENT_H
#define QVSML_EVENT_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_PCI_MMIO_TIME_SIZE 40
#define QV_SML_PCI_EVENT_WORD_SIZE 20
#define QV_SML_PCI_EVENT_TEXT_SIZE 64

/* The PCI event list to read. */
typedef enum QvSmlPciEventType {
    QV_SML_PCI_EVENT_AER_UE = 0,  /* AER uncorrectable */
    QV_SML_PCI_EVENT_AER_CE = 1,  /* AER correctable */
    QV_SML_PCI_EVENT_SYNFLD = 2,
    QV_SML_PCI_EVENT_DBE = 3,
    QV_SML_PCI_EVENT_MMIO_INV = 4, /* MMIO invalid: one "disconnect" entry when the count is not 0 */
    QV_SML_PCI_EVENT_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_PCI_EVENT_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlPciEventType;

/* An event context of the driver: the id is set by qvSmlCreateEvent, the type
 * is the caller's. */
typedef struct QvSmlEventContext {
    unsigned int eventId;
    unsigned int eventType;
} QvSmlEventContext;

/* Filled by the driver when a wait ends. The library writes only eventId
 * before waiting; the other bytes are the driver's. */
typedef struct QvSmlEventData {
    unsigned char driverHead[56];
    unsigned int eventId;
    unsigned char driverTail[68];
} QvSmlEventData;

/* MMIO-invalid state: the state, the number of invalid accesses and the time
 * of the last one (the driver's time word and " UTC"; empty when none). */
typedef struct QvSmlPciMMioInfo {
    unsigned int state;
    unsigned int count;
    char time[QV_SML_PCI_MMIO_TIME_SIZE];
} QvSmlPciMMioInfo;

/* One line of a PCI event list: two numbers, a word and the rest of the line. */
typedef struct QvSmlPciEventInfo {
    int first;
    int second;
    char word[QV_SML_PCI_EVENT_WORD_SIZE];
    char text[QV_SML_PCI_EVENT_TEXT_SIZE];
} QvSmlPciEventInfo;

QVSML_CHECK_SIZE(QvSmlPciEventType, 4);
QVSML_CHECK_SIZE(QvSmlEventContext, 8);
QVSML_CHECK_OFFSET(QvSmlEventData, eventId, 56);
QVSML_CHECK_SIZE(QvSmlEventData, 128);
QVSML_CHECK_SIZE(QvSmlPciMMioInfo, 48);
QVSML_CHECK_OFFSET(QvSmlPciEventInfo, word, 8);
QVSML_CHECK_OFFSET(QvSmlPciEventInfo, text, 28);
QVSML_CHECK_SIZE(QvSmlPciEventInfo, 92);

/* The MMIO state of die 0. */
QvSmlReturn qvSmlGetPciMmioState(unsigned int id, unsigned int* state);
QvSmlReturn qvSmlGetPciMmioState_v2(unsigned int id, QvSmlPciMMioInfo* info);
/* One entry per line of the selected list; *count in: room of events, out:
 * the number of lines (10 when they did not all fit). 9 for an unknown type. */
QvSmlReturn qvSmlGetPciEventInfo(unsigned int id, QvSmlPciEventType type, QvSmlPciEventInfo* events,
                                 unsigned int* count);

/* Event requests on an open control node; 12 when the driver refuses one. */
QvSmlReturn qvSmlCreateEvent(int fd, QvSmlEventContext* context);
QvSmlReturn qvSmlMonitorEvent(int fd);
/* Waits up to timeout (the driver takes timeout x 1000; 9 when that does not
 * fit in 32 bits) for the context's event and fills data. */
QvSmlReturn qvSmlWaitEvent(int fd, unsigned int timeout, QvSmlEventContext* context, QvSmlEventData* data);
/* Raises an event on die 0 / on one die of a device; 6 for an id the registry
 * does not know. */
QvSmlReturn qvSmlTriggerEvent(int fd, unsigned int id, unsigned int type, unsigned int value, unsigned int data);
QvSmlReturn qvSmlTriggerDieEvent(int fd, unsigned int id, unsigned int die, unsigned int type, unsigned int value,
                                 unsigned int data);
QvSmlReturn qvSmlDestroyEvent(int fd, unsigned int eventId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_EVENT_H */
