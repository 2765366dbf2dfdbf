#pragma once
// QvEth: the Ethernet ports that some boards carry, all on die 0: the
// link-training configuration (read and set), starting a link training, the
// serdes signal-quality table, a pass-through to the firmware's Ethernet API
// (the proxy: a request written, then its reply read from the same interface
// file) and the Ethernet bandwidth and throughput.
//
// Stateless. Two proxy calls on one device must not overlap (request and reply
// share one file).

#include <string>
#include <string_view>

#include "qvsml/eth.h"
#include "qvsml/return.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// The operation word of a proxy request.
enum EthProxyApiOperation { ETH_PROXY_API_READ = 0, ETH_PROXY_API_WRITE = 1 };

class QvEth {
public:
    // Three numbers of the configuration text; 4 for an empty text or a value
    // out of range (the fields read stay written).
    QvSmlReturn ShowEthTrainConfig(const IQvDevice& device, QvSmlEthTrainConfig* config);
    // 9 for a work or loopback mode above 2 or a port type above 1.
    QvSmlReturn SetEthTrainConfig(const IQvDevice& device, QvSmlEthTrainWorkMode workMode,
                                  QvSmlEthTrainLoopbackMode loopbackMode, QvSmlEthTrainPortType portType);
    // 9 for a mode above 1.
    QvSmlReturn StartEthTrain(const IQvDevice& device, QvSmlEthMode mode, unsigned value);
    // The table's dimensions n x m (both written back; 10 when either count
    // is smaller), then n x m lane lines.
    QvSmlReturn GetEthSerdesSnrInfo(const IQvDevice& device, QvSmlEthSerdesSnrInfo* entries, unsigned* firstCount,
                                    unsigned* secondCount);
    QvSmlReturn SetEthProxyApi(const IQvDevice& device, const QvSmlEthProxyApiCallParams* params);
    // Writes the request, reads the reply and folds the lines after "output
    // buffer" into "output<n>:<line>;" items; 4 when the phrase is absent.
    QvSmlReturn GetEthProxyApi(const IQvDevice& device, const QvSmlEthProxyApiCallParams* params,
                               QvSmlEthProxyApiData* data);
    // Six values of "showethitbandwidth" and the mode ("rdma" for board
    // topology kinds 4 and 16, else "p2p"); 3 when the file does not exist.
    QvSmlReturn GetEthBandwidth(const IQvDevice& device, QvSmlEthBandwidth* bandwidth);
    QvSmlReturn GetEthThroughput(const IQvDevice& device, QvSmlEthThroughput* throughput);

    // One lane line "<label>: <i> <j> <v0> <v1> <v2> <v3>" (hexadecimal): 1
    // when i and j are not the expected ones, 4 for a number that does not convert.
    static QvSmlReturn ProcessEthLaneSerdesSnr(std::string_view line, QvSmlEthSerdesSnrInfo* entry, unsigned i,
                                               unsigned j);
    // The request text: id, operation, count, last value, then ten arguments
    // as "0x<hex>" (missing ones "0x0"). Empty for more than ten arguments.
    static std::string ProxyRequest(const QvSmlEthProxyApiCallParams& params, EthProxyApiOperation operation);
    // The reply folded as GetEthProxyApi stores it; throws 4 without "output buffer".
    static std::string FoldProxyReply(std::string_view reply);

private:
    static QvSmlReturn OperateEthProxyApi(const IQvDevice& device, const QvSmlEthProxyApiCallParams* params,
                                          EthProxyApiOperation operation);
};

}  // namespace qvsml
