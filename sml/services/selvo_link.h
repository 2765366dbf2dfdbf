#pragma once
// QvSelvoLink: the maker's GPU-to-GPU interconnect of a device. Per-port
// bandwidth, traffic and AER counters, link speed and width, port states, the
// link control state and the board topology values of a die, from the
// driver's interface texts and the die's "showtopology" file. Which peer sits
// behind a port is the topology service's business.
//
// Every reading has a device-level form and a per-die twin. On a device with
// two dies the device-level port readings build one merged view of seven
// entries: die 0's entries 0 to 2, die 1's entries 0 to 2 and die 1's entry 7
// (its upstream port); the caller's array must have room for seven.
//
// Stateless.

#include <cstdint>
#include <string_view>

#include "qvsml/return.h"
#include "qvsml/selvo_link.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvSelvoLink {
public:
    virtual ~QvSelvoLink() = default;

    virtual QvSmlReturn GetSelvoLinkBandwidth(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                              QvSmlSelvoLinkBandwidth* ports);
    // Two lines per port; die 1 also appends its upstream port after them.
    virtual QvSmlReturn GetDieSelvoLinkBandwidth(const IQvDevice& device, unsigned die, QvSmlSelvoLinkType type,
                                                 unsigned* count, QvSmlSelvoLinkBandwidth* ports);
    virtual QvSmlReturn GetSelvoLinkTrafficStat(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                                QvSmlSelvoLinkTrafficStat* ports);
    virtual QvSmlReturn GetDieSelvoLinkTrafficStat(const IQvDevice& device, unsigned die, QvSmlSelvoLinkType type,
                                                   unsigned* count, QvSmlSelvoLinkTrafficStat* ports);
    virtual QvSmlReturn GetSelvoLinkAer(const IQvDevice& device, unsigned* count, QvSmlSelvoLinkAer* ports);
    virtual QvSmlReturn GetDieSelvoLinkAer(const IQvDevice& device, unsigned die, unsigned* count,
                                           QvSmlSelvoLinkAer* ports);
    virtual QvSmlReturn GetSelvoLinkInfo(const IQvDevice& device, QvSmlSelvoLinkInfo* info);
    // Speed and width per port; the count becomes the die's port count. On die
    // 1 the upstream PCIe link fills entry 7 when the room reaches it.
    virtual QvSmlReturn GetDieSelvoLinkInfo(const IQvDevice& device, unsigned die, QvSmlSingleQvlkInfo* ports,
                                            unsigned* count);
    virtual QvSmlReturn GetQvlkInfo(const IQvDevice& device, unsigned* count, QvSmlSingleQvlkInfo* ports);
    virtual QvSmlReturn GetSelvoLinkTopo(const IQvDevice& device, QvSmlSelvoLinkTopo* topo);
    virtual QvSmlReturn GetDieSelvoLinkTopo(const IQvDevice& device, unsigned die, QvSmlSelvoLinkTopo* topo);
    // Dies in order until one reports a non-zero state.
    virtual QvSmlReturn GetSelvoLinkState(const IQvDevice& device, QvSmlSelvoLinkState* state, char* text,
                                          unsigned* length);
    virtual QvSmlReturn GetDieSelvoLinkState(const IQvDevice& device, unsigned die, QvSmlSelvoLinkState* state,
                                             char* text, unsigned* length);
    virtual QvSmlReturn SetSelvoLinkState(const IQvDevice& device, unsigned state);
    virtual QvSmlReturn SetDieSelvoLinkState(const IQvDevice& device, unsigned die, unsigned state);
    virtual QvSmlReturn GetSelvoLinkPortState(const IQvDevice& device, QvSmlQvlkPortState* states, unsigned* count);
    virtual QvSmlReturn GetDieSelvoLinkPortState(const IQvDevice& device, unsigned die, QvSmlQvlkPortState* states,
                                                 unsigned* count);

    // The entries of the merged two-die view.
    static constexpr unsigned c_mergedPorts = 7;
    // The room the merged view reads die 1 with: its upstream port is entry 7.
    static constexpr unsigned c_upstreamIndex = 7;
    // Ports a per-die port reading has on this die of this device.
    static unsigned PortCount(const IQvDevice& device, unsigned die);

    // "port<n>...:<value>" lines into values[n - 1]; other lines are ignored.
    // Throws 1 for a port number at or beyond room, 4 (3 for "not support")
    // when the character after "port" is not a digit. Entries of ports the text
    // does not name keep their value.
    template <typename T>
    static void GetQvlkPortValue(std::string_view text, T* values, unsigned room);

private:
    QvSmlReturn GetMcmSelvoLinkBandwidth(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                         QvSmlSelvoLinkBandwidth* ports);
    QvSmlReturn GetMcmSelvoLinkTrafficStat(const IQvDevice& device, QvSmlSelvoLinkType type, unsigned* count,
                                           QvSmlSelvoLinkTrafficStat* ports);
    QvSmlReturn GetMcmSelvoLinkAer(const IQvDevice& device, unsigned* count, QvSmlSelvoLinkAer* ports);
    QvSmlReturn GetMcmQvlkInfo(const IQvDevice& device, unsigned* count, QvSmlSingleQvlkInfo* ports);
    QvSmlReturn GetMcmSelvoLinkInfo(const IQvDevice& device, QvSmlSelvoLinkInfo* info);
    // The upstream port of die 1 as one bandwidth entry.
    static QvSmlReturn GetDiePmPortBandwidth(const IQvDevice& device, QvSmlSelvoLinkType type,
                                             QvSmlSelvoLinkBandwidth* port);
};

extern template void QvSelvoLink::GetQvlkPortValue<float>(std::string_view, float*, unsigned);
extern template void QvSelvoLink::GetQvlkPortValue<unsigned>(std::string_view, unsigned*, unsigned);
extern template void QvSelvoLink::GetQvlkPortValue<int>(std::string_view, int*, unsigned);

}  // namespace qvsml
