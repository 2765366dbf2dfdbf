// C API: the driver's event requests on an open control node, and the PCI MMIO
// state and PCI event lists of a device (die 0).

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/event.h"

using qvsml::QvEvent;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// The first three functions look a device up by id and query the event service for its MMIO state
// or its PCI event list. The rest take a caller's open file descriptor instead and go straight to
// the service without looking a device up. Everything runs inside Shielded, and only the calls
// that take record pointers check them here.
QvSmlReturn qvSmlGetPciMmioState(unsigned int id, unsigned int* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEvent>()->GetMmioState(*dev, state);
    });
}

QvSmlReturn qvSmlGetPciMmioState_v2(unsigned int id, QvSmlPciMMioInfo* info) {
    return Shielded([&] {
        // The v2 form fills a whole info record instead of a single state word; the checks are the
        // same.
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEvent>()->GetMmioState_v2(*dev, info);
    });
}

QvSmlReturn qvSmlGetPciEventInfo(unsigned int id, QvSmlPciEventType type, QvSmlPciEventInfo* events,
                                 unsigned int* count) {
    return Shielded([&] {
        // type is passed through unchecked; null events or count stop the call before the lookup.
        if (!events || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEvent>()->GetEventInfo(*dev, type, events, count);
    });
}

// The descriptor functions look no device up; the descriptor is the caller's.

QvSmlReturn qvSmlCreateEvent(int fd, QvSmlEventContext* context) {
    return Shielded([&] {
        // fd is not checked here; only the context pointer is.
        if (!context) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvEvent>()->CreateEventCtx(fd, context);
    });
}

QvSmlReturn qvSmlMonitorEvent(int fd) {
    return Shielded([&] {
        return Services()->Get<QvEvent>()->MonitorEvent(fd);
    });
}

QvSmlReturn qvSmlWaitEvent(int fd, unsigned int timeout, QvSmlEventContext* context, QvSmlEventData* data) {
    return Shielded([&] {
        // timeout and fd go to the service as given; both output records must be present.
        if (!context || !data) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvEvent>()->WaitEvent(fd, timeout, context, data);
    });
}

QvSmlReturn qvSmlTriggerEvent(int fd, unsigned int id, unsigned int type, unsigned int value, unsigned int data) {
    return Shielded([&] {
        // id is passed as a plain number with no FindDevice lookup, unlike the device queries
        // above.
        return Services()->Get<QvEvent>()->TriggerEvent(fd, id, type, value, data);
    });
}

QvSmlReturn qvSmlTriggerDieEvent(int fd, unsigned int id, unsigned int die, unsigned int type, unsigned int value,
                                 unsigned int data) {
    return Shielded([&] {
        // The die is not bounded here, since no device object is looked up to ask for its die
        // count.
        return Services()->Get<QvEvent>()->TriggerDieEvent(fd, id, die, type, value, data);
    });
}

QvSmlReturn qvSmlDestroyEvent(int fd, unsigned int eventId) {
    return Shielded([&] {
        return Services()->Get<QvEvent>()->DestroyEvent(fd, eventId);
    });
}
