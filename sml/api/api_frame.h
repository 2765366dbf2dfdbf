#pragma once
// Shared pieces of the C API frame. Every qvSml function is written out in its
// own few lines (pointer checks, device lookup, die check, one operation) with
// these helpers, so that its order of checks reads in its body, and the whole
// body runs inside Shielded, so that no exception reaches the C caller and no
// cancellation of the caller's thread acts inside the library:
//
//     return Shielded([&] {
//         if (!out) return QV_SML_INVALID_INPUT;
//         auto dev = FindDevice(id);             // holds the device for the call
//         if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
//         if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
//         return Services()->Get<QvTemperature>()->GetDieTemperature(*dev, die, out);
//     });
//
// Objects the registry builds at qvSmlInit (the topology, the process list)
// are empty before a successful discovery or after one that found nothing; a
// function that needs one returns QV_SML_NO_DEVICES then:
//
//     auto topo = Topology();
//     if (!topo) return QV_SML_NO_DEVICES;
//
// A function that fills a caller's buffer or array follows the caller's-room
// rule with ShortOfRoom (sml/core/caller_room.h): too little room writes the
// needed size back and returns QV_SML_INPUT_TOO_SMALL.
//
// Every pointer taken here is a shared pointer held until the function returns,
// so a forced rediscovery or re-initialisation in another thread never frees an
// object in use.

#include <pthread.h>

#include <memory>
#include <string>
#include <utility>

#include "qvsml.h"
#include "sml/core/caller_room.h"
#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "sml/services/service_manager.h"
#include "sml/services/topology.h"

namespace qvsml::api {

// Holds off the cancellation of the calling thread for its lifetime and then
// gives the thread back the state it had. A cancel that comes meanwhile stays
// pending and acts at the caller's next cancellation point, after the call:
// acted on inside, it would unwind through destructors that close files
// (which must not throw: the process ends) or leave a device marked busy.
class QvCancelShield {
public:
    QvCancelShield() { ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_callerState); }
    ~QvCancelShield() {
        int shielded = 0;
        ::pthread_setcancelstate(m_callerState, &shielded);
    }
    QvCancelShield(const QvCancelShield&) = delete;
    QvCancelShield& operator=(const QvCancelShield&) = delete;

private:
    int m_callerState = PTHREAD_CANCEL_ENABLE;
};

// Runs the body of a function that returns a value rather than a code (a
// count, an id, a text) and gives `failed` instead when anything is thrown
// inside it: an exception must not unwind into a C caller, where it ends the
// process. No cancellation acts inside the body (QvCancelShield).
template <typename Value, typename Body>
Value Shielded(Value failed, Body&& body) {
    const QvCancelShield noCancel;
    try {
        return body();
    } catch (...) {  // std::bad_alloc, or any other exception from the layers below
        return failed;
    }
}

// The same for a function that returns a code: anything thrown is
// QV_SML_UNEXPECTED_FAILURE.
template <typename Body>
QvSmlReturn Shielded(Body&& body) {
    return Shielded(QV_SML_UNEXPECTED_FAILURE, std::forward<Body>(body));
}

// The device registry (never null).
QvSystemManager& Registry();

// The registered device with that id, or empty (unknown and limited ids).
std::shared_ptr<QvDevice> FindDevice(unsigned id);

// The registry's topology object, or empty before a successful discovery.
std::shared_ptr<QvTopology> Topology();

// The services of the last qvSmlInit (never null: when a caller drove the
// registry's discovery without qvSmlInit, the services are built here).
std::shared_ptr<const QvServiceSet> Services();

// The identity record of a registered device, or else of a limited one (6 when
// the id is neither), for the operations that also serve limited devices
// (reset, VBIOS upgrade); dies, when given, gets its die count.
QvSmlReturn DeviceRecord(unsigned id, QvSmlDeviceInfo& record, unsigned* dies = nullptr);

// Whether a qvSmlInit has built the services (for the functions that look up
// no device, the one sign that the library was initialised).
bool ServicesBuilt();

}  // namespace qvsml::api
