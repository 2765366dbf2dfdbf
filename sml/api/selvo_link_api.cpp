// C API: the GPU-to-GPU interconnect of a device and of each die (bandwidth,
// traffic and AER counters, link speed and width, port states, link control
// state, board topology).

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/selvo_link.h"

using qvsml::QvSelvoLink;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Requires both ports and count before the lookup. The type is forwarded without validation, and
// the size of the ports array is not checked here.
QvSmlReturn qvSmlGetSelvoLinkBandwidth(unsigned int id, QvSmlSelvoLinkType type, unsigned int* count,
                                       QvSmlSelvoLinkBandwidth* ports) {
    return Shielded([&] {
        if (!ports || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkBandwidth(*dev, type, count, ports);
    });
}

// Traffic counters follow the same guard order as bandwidth: pointers, then the device, with type
// passed through untouched.
QvSmlReturn qvSmlGetSelvoLinkTrafficStat(unsigned int id, QvSmlSelvoLinkType type, unsigned int* count,
                                         QvSmlSelvoLinkTrafficStat* ports) {
    return Shielded([&] {
        if (!ports || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkTrafficStat(*dev, type, count, ports);
    });
}

// The null test lists count first, but a null in either pointer gives the same
// QV_SML_INVALID_INPUT.
QvSmlReturn qvSmlGetSelvoLinkAer(unsigned int id, unsigned int* count, QvSmlSelvoLinkAer* ports) {
    return Shielded([&] {
        if (!count || !ports) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkAer(*dev, count, ports);
    });
}

// Fills a single struct, so info is the only pointer tested.
QvSmlReturn qvSmlGetSelvoLinkInfo(unsigned int id, QvSmlSelvoLinkInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkInfo(*dev, info);
    });
}

// Forwards to GetQvlkInfo. Count comes before ports in this signature, while
// qvSmlGetDieSelvoLinkInfo takes ports first and count second.
QvSmlReturn qvSmlGetSelvoLinkInfo_v2(unsigned int id, unsigned int* count, QvSmlSingleQvlkInfo* ports) {
    return Shielded([&] {
        if (!count || !ports) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetQvlkInfo(*dev, count, ports);
    });
}

// All three outputs, state, text buffer and length, must be non-null. The buffer's size is not
// checked here and reaches the service only through length.
QvSmlReturn qvSmlGetSelvoLinkState(unsigned int id, QvSmlSelvoLinkState* state, char* text, unsigned int* length) {
    return Shielded([&] {
        if (!state || !text || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkState(*dev, state, text, length);
    });
}

// Only the device lookup guards this write; state is an unsigned int forwarded with no range
// check.
QvSmlReturn qvSmlSetSelvoLinkState(unsigned int id, unsigned int state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->SetSelvoLinkState(*dev, state);  // every die; the last non-zero code
    });
}

// states and count are both required before the device is resolved.
QvSmlReturn qvSmlGetSelvoLinkPortState(unsigned int id, QvSmlQvlkPortState* states, unsigned int* count) {
    return Shielded([&] {
        if (!states || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkPortState(*dev, states, count);
    });
}

// One output struct; a null topo is rejected before the lookup.
QvSmlReturn qvSmlGetSelvoLinkTopo(unsigned int id, QvSmlSelvoLinkTopo* topo) {
    return Shielded([&] {
        if (!topo) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSelvoLink>()->GetSelvoLinkTopo(*dev, topo);
    });
}

// ---- Per die -------------------------------------------------------------------

QvSmlReturn qvSmlGetDieSelvoLinkState(unsigned int id, unsigned int die, QvSmlSelvoLinkState* state, char* text,
                                      unsigned int* length) {
    // Per-die functions check pointers, then the device, then die < GetDieCount(). With a four-die
    // device, a die of 4 or more returns QV_SML_INVALID_DIE_ID without calling the link service.
    return Shielded([&] {
        if (!state || !text || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkState(*dev, die, state, text, length);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkPortState(unsigned int id, unsigned int die, QvSmlQvlkPortState* states,
                                          unsigned int* count) {
    // Same three-step guard as the per-die link state query, with states and count as the required
    // outputs.
    return Shielded([&] {
        if (!states || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkPortState(*dev, die, states, count);
    });
}

// Unlike qvSmlSetSelvoLinkState, which acts on the whole device, this targets only the die given,
// after the bound check; state is still not range-checked.
QvSmlReturn qvSmlSetDieSelvoLinkState(unsigned int id, unsigned int die, unsigned int state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->SetDieSelvoLinkState(*dev, die, state);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkInfo(unsigned int id, unsigned int die, QvSmlSingleQvlkInfo* ports,
                                     unsigned int* count) {
    // Reverses the argument order of qvSmlGetSelvoLinkInfo_v2 (ports, then count) and calls
    // GetDieSelvoLinkInfo rather than GetQvlkInfo.
    return Shielded([&] {
        if (!ports || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkInfo(*dev, die, ports, count);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkBandwidth(unsigned int id, unsigned int die, QvSmlSelvoLinkType type,
                                          unsigned int* count, QvSmlSelvoLinkBandwidth* ports) {
    // Die-bound counterpart of qvSmlGetSelvoLinkBandwidth; the link type is still passed through
    // unvalidated.
    return Shielded([&] {
        if (!count || !ports) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkBandwidth(*dev, die, type, count, ports);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkTrafficStat(unsigned int id, unsigned int die, QvSmlSelvoLinkType type,
                                            unsigned int* count, QvSmlSelvoLinkTrafficStat* ports) {
    // Die-bound counterpart of qvSmlGetSelvoLinkTrafficStat with the same guard order.
    return Shielded([&] {
        if (!count || !ports) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkTrafficStat(*dev, die, type, count, ports);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkAer(unsigned int id, unsigned int die, unsigned int* count,
                                    QvSmlSelvoLinkAer* ports) {
    // Die-bound counterpart of qvSmlGetSelvoLinkAer; either null pointer fails before the device
    // is looked up.
    return Shielded([&] {
        if (!count || !ports) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkAer(*dev, die, count, ports);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkTopo(unsigned int id, unsigned int die, QvSmlSelvoLinkTopo* topo) {
    // Die-bound topology query; a null topo is rejected first, then an unknown id, then a die at
    // or above the die count.
    return Shielded([&] {
        if (!topo) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSelvoLink>()->GetDieSelvoLinkTopo(*dev, die, topo);
    });
}
