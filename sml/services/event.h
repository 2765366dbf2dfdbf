#pragma once
// QvEvent: the kernel driver's event contexts (create, arm, wait, trigger,
// destroy) through ioctls on the driver's control node, and the PCI event
// records the driver keeps: the MMIO-invalid state and the per-kind PCI event
// lists of die 0.
//
// The control node's descriptor is the caller's (QvDeviceOperation::OpenQvcd
// and CloseQvcd); the event operations never open, close or check it.

#include <cstddef>

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvEvent {
public:
    virtual ~QvEvent() = default;

    // The MMIO state of die 0; 4 when the state, count or time word is missing.
    virtual QvSmlReturn GetMmioState(IQvDevice& device, unsigned* state);
    // State, count and time text ("<word> UTC") of die 0; see event.cpp for
    // when the time is empty.
    virtual QvSmlReturn GetMmioState_v2(IQvDevice& device, QvSmlPciMMioInfo* info);
    // One record per line of the type's event list; *count in: room, out: the
    // number of lines (10 when a line did not fit). 9 for an unknown type.
    virtual QvSmlReturn GetEventInfo(IQvDevice& device, QvSmlPciEventType type, QvSmlPciEventInfo* events,
                                     unsigned* count);
    // Registers an event of the context's type; the driver's event id goes into
    // the context. 12 when the driver refuses.
    virtual QvSmlReturn CreateEventCtx(int fd, QvSmlEventContext* context);
    // Arms the node's events. 12 when the driver refuses.
    virtual QvSmlReturn MonitorEvent(int fd);
    // Waits for the context's event; the driver fills data. 9 when timeout x
    // 1000 does not fit the request's 32 bits; 12 when the request fails or the
    // driver reports a failed wait.
    virtual QvSmlReturn WaitEvent(int fd, unsigned timeout, QvSmlEventContext* context, QvSmlEventData* data);
    // TriggerDieEvent for die 0.
    virtual QvSmlReturn TriggerEvent(int fd, unsigned deviceId, unsigned type, unsigned value, unsigned data);
    // Raises an event for the driver GPU id of the device's die. 6 when the
    // registry knows no device of that id (nothing sent); 12 when refused.
    virtual QvSmlReturn TriggerDieEvent(int fd, unsigned deviceId, unsigned die, unsigned type, unsigned value,
                                        unsigned data);
    // Removes the event. 12 when the driver refuses.
    virtual QvSmlReturn DestroyEvent(int fd, unsigned eventId);

protected:
    // One request on the node (repeated on EINTR and EAGAIN); 12 unless it gives 0.
    QvSmlReturn QvcdIoctl(int fd, unsigned long request, void* record, std::size_t size);
    // The MMIO state as one "disconnect" event record.
    QvSmlReturn GetMmioEventInfo(IQvDevice& device, QvSmlPciEventInfo* events, unsigned* count);
};

}  // namespace qvsml
