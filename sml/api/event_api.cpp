// C API: the driver's event requests on an open control node, and the PCI MMIO
// state and PCI event lists of a device (die 0).

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/event.h"

using qvsml::QvEvent;
using qvsml::api::FindDevice;
using qvsml::api::Services;

QvSmlReturn qvSmlGetPciMmioState(unsigned int id, unsigned int* state) {
    if (!state) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvEvent>()->GetMmioState(*dev, state);
}

QvSmlReturn qvSmlGetPciMmioState_v2(unsigned int id, QvSmlPciMMioInfo* info) {
    if (!info) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvEvent>()->GetMmioState_v2(*dev, info);
}

QvSmlReturn qvSmlGetPciEventInfo(unsigned int id, QvSmlPciEventType type, QvSmlPciEventInfo* events,
                                 unsigned int* count) {
    if (!events || !count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvEvent>()->GetEventInfo(*dev, type, events, count);
}

// The descriptor functions look no device up; the descriptor is the caller's.

QvSmlReturn qvSmlCreateEvent(int fd, QvSmlEventContext* context) {
    if (!context) return QV_SML_INVALID_INPUT;
    return Services()->Get<QvEvent>()->CreateEventCtx(fd, context);
}

QvSmlReturn qvSmlMonitorEvent(int fd) {
    return Services()->Get<QvEvent>()->MonitorEvent(fd);
}

QvSmlReturn qvSmlWaitEvent(int fd, unsigned int timeout, QvSmlEventContext* context, QvSmlEventData* data) {
    if (!context || !data) return QV_SML_INVALID_INPUT;
    return Services()->Get<QvEvent>()->WaitEvent(fd, timeout, context, data);
}

QvSmlReturn qvSmlTriggerEvent(int fd, unsigned int id, unsigned int type, unsigned int value, unsigned int data) {
    return Services()->Get<QvEvent>()->TriggerEvent(fd, id, type, value, data);
}

QvSmlReturn qvSmlTriggerDieEvent(int fd, unsigned int id, unsigned int die, unsigned int type, unsigned int value,
                                 unsigned int data) {
    return Services()->Get<QvEvent>()->TriggerDieEvent(fd, id, die, type, value, data);
}

QvSmlReturn qvSmlDestroyEvent(int fd, unsigned int eventId) {
    return Services()->Get<QvEvent>()->DestroyEvent(fd, eventId);
}
