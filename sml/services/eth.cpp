/*
 * Drives a device's Ethernet through die 0's driver interface. Link-training settings are written
 * and read as space-separated numbers, and the SerDes SNR table is parsed from text whose first
 * two lines give its dimensions. SDK proxy calls are sent as one request line; for reads the reply
 * is then fetched and folded into "outputN:" pairs. Bandwidth and throughput come from die 0's
 * attribute files instead.
 */
#include "sml/services/eth.h"

#include <cstdio>

#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/parse_guard.h"
#include "sml/core/line_values.h"
#include "sml/core/text_copy.h"
#include "sml/core/text_scan.h"

namespace qvsml {
namespace {

// File of the die-0 interface directory without an opcode.
constexpr const char* c_sysfsEthBandwidth = "showethitbandwidth";

// The same limits check caller input in the setters and the driver's answer in ShowEthTrainConfig.
constexpr unsigned c_maxWorkMode = 2;
constexpr unsigned c_maxLoopbackMode = 2;
constexpr unsigned c_maxPortType = 1;
constexpr unsigned c_maxEthMode = 1;
// Board topology kinds whose Ethernet runs RDMA.
constexpr unsigned c_rdmaKinds[] = {4, 16};

constexpr std::string_view c_outputBuffer = "output buffer";
// The folded reply starts one character after the phrase.
constexpr std::size_t c_outputSkip = c_outputBuffer.size() + 1;

// A label, a colon and a hexadecimal number; throws 4.
unsigned HexAfterColon(const std::string_view* line) {
    // Called only inside GetEthSerdesSnrInfo's ReturnOfParse lambda; a null line means the text
    // ended early.
    unsigned value = 0;
    if (!line || !ParseInteger(AfterColon(*line), value, 16)) throw QV_SML_SYSFS_ERROR;
    return value;
}

}  // namespace

// Scans up to three integers in field order. Fields not reached keep the caller's values and are
// still range-checked, so leftover values there can fail. Example: "1 2 0" passes, "3 0 0" gives
// QV_SML_SYSFS_ERROR.
QvSmlReturn QvEth::ShowEthTrainConfig(const IQvDevice& device, QvSmlEthTrainConfig* config) {
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(0, SELVO_SMI_ETH_CONFIG_LINK_PARAM, text);
    if (rc != QV_SML_SUCCESS) return rc;
    if (text.empty()) return QV_SML_SYSFS_ERROR;
    std::string_view rest = text;
    for (unsigned* field : {&config->workMode, &config->loopbackMode, &config->portType}) {
        if (ScanInteger(rest, *field) != QvScan::Ok) break;  // the fields after it keep their content
    }
    if (config->workMode > c_maxWorkMode || config->loopbackMode > c_maxLoopbackMode ||
        config->portType > c_maxPortType)
        return QV_SML_SYSFS_ERROR;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEth::SetEthTrainConfig(const IQvDevice& device, QvSmlEthTrainWorkMode workMode,
                                     QvSmlEthTrainLoopbackMode loopbackMode, QvSmlEthTrainPortType portType) {
    // The cast turns a negative enum value into a large one, which the check rejects; the request
    // is decimal, e.g. "1 0 1".
    const auto work = static_cast<unsigned>(workMode);
    const auto loopback = static_cast<unsigned>(loopbackMode);
    const auto port = static_cast<unsigned>(portType);
    if (work > c_maxWorkMode || loopback > c_maxLoopbackMode || port > c_maxPortType) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(0, SELVO_SMI_ETH_CONFIG_LINK_PARAM,
                                std::to_string(work) + " " + std::to_string(loopback) + " " + std::to_string(port));
}

QvSmlReturn QvEth::StartEthTrain(const IQvDevice& device, QvSmlEthMode mode, unsigned value) {
    const auto m = static_cast<unsigned>(mode);
    if (m > c_maxEthMode) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(0, SELVO_SMI_ETH_LINK_TRAIN, std::to_string(m) + " " + std::to_string(value));
}

// The lane indices must equal i and j, so out-of-order lines give QV_SML_UNEXPECTED_FAILURE; the
// entry is written only when all four values scan.
QvSmlReturn QvEth::ProcessEthLaneSerdesSnr(std::string_view line, QvSmlEthSerdesSnrInfo* entry, unsigned i,
                                           unsigned j) {
    std::string_view rest = AfterColon(line);
    unsigned lane[2] = {};
    for (unsigned& index : lane)
        if (ScanInteger(rest, index, 16) != QvScan::Ok) return QV_SML_SYSFS_ERROR;
    if (lane[0] != i || lane[1] != j) return QV_SML_UNEXPECTED_FAILURE;
    unsigned values[4] = {};
    for (unsigned& value : values)
        if (ScanInteger(rest, value, 16) != QvScan::Ok) return QV_SML_SYSFS_ERROR;
    for (unsigned k = 0; k < 4; ++k) entry->values[k] = values[k];
    return QV_SML_SUCCESS;
}

// Both counts are returned even when the room is short. Lines fill entries[i * m + j] row by row:
// with m = 4, lane (1, 2) goes to entries[6] from the seventh line after the two dimension lines.
QvSmlReturn QvEth::GetEthSerdesSnrInfo(const IQvDevice& device, QvSmlEthSerdesSnrInfo* entries,
                                       unsigned* firstCount, unsigned* secondCount) {
    if (device.IsVf() || device.IsPf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(0, SELVO_SMI_SHOWETHEYEPATTERN, text);
    if (rc != QV_SML_SUCCESS) return rc;
    QvLines lines(text);
    unsigned n = 0, m = 0;
    const QvSmlReturn dimensions = ReturnOfParse([&] {
        n = HexAfterColon(lines.Next());
        m = HexAfterColon(lines.Next());
        return QV_SML_SUCCESS;
    });
    if (dimensions != QV_SML_SUCCESS) return dimensions;
    const bool fits = *firstCount >= n && *secondCount >= m;
    *firstCount = n;
    *secondCount = m;
    if (!fits) return QV_SML_INPUT_TOO_SMALL;
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < m; ++j) {
            const std::string_view* line = lines.Next();
            if (!line) return QV_SML_SYSFS_ERROR;
            const QvSmlReturn lane = ProcessEthLaneSerdesSnr(*line, &entries[i * m + j], i, j);
            if (lane != QV_SML_SUCCESS) return lane;
        }
    }
    return QV_SML_SUCCESS;
}

// Example: apiId 5, argCount 2 and args 0x10, 0x20 give "5 <op> 2 <lastValue> 0x10 0x20 0x0 ...",
// padded with 0x0 up to QV_SML_ETH_PROXY_MAX_ARGS words.
std::string QvEth::ProxyRequest(const QvSmlEthProxyApiCallParams& params, EthProxyApiOperation operation) {
    if (params.argCount > QV_SML_ETH_PROXY_MAX_ARGS) return {};
    std::string request = std::to_string(params.apiId) + " " + std::to_string(static_cast<unsigned>(operation)) +
                          " " + std::to_string(params.argCount) + " " + std::to_string(params.lastValue);
    char word[16];
    for (unsigned k = 0; k < QV_SML_ETH_PROXY_MAX_ARGS; ++k) {
        std::snprintf(word, sizeof word, " 0x%x", k < params.argCount ? params.args[k] : 0u);
        request += word;
    }
    return request;
}

QvSmlReturn QvEth::OperateEthProxyApi(const IQvDevice& device, const QvSmlEthProxyApiCallParams* params,
                                      EthProxyApiOperation operation) {
    // The request carries ten arguments: more cannot be sent, and nothing is.
    if (params->argCount > QV_SML_ETH_PROXY_MAX_ARGS) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(0, SELVO_SMI_ETH_SDK_API_PROXY, ProxyRequest(*params, operation));
}

QvSmlReturn QvEth::SetEthProxyApi(const IQvDevice& device, const QvSmlEthProxyApiCallParams* params) {
    return OperateEthProxyApi(device, params, ETH_PROXY_API_WRITE);
}

std::string QvEth::FoldProxyReply(std::string_view reply) {
    const auto at = reply.find(c_outputBuffer);
    if (at == std::string_view::npos) throw QV_SML_SYSFS_ERROR;
    // std::min keeps substr in range when the phrase ends the reply. Example: lines "12" and "34"
    // give "output1:12;output2:34;".
    const std::string_view output = reply.substr(std::min(reply.size(), at + c_outputSkip));
    std::string folded;
    unsigned n = 0;
    QvLines lines(output);
    while (const std::string_view* line = lines.Next()) {
        folded += "output" + std::to_string(++n) + ":";
        folded += *line;
        folded += ';';
    }
    return folded;
}

QvSmlReturn QvEth::GetEthProxyApi(const IQvDevice& device, const QvSmlEthProxyApiCallParams* params,
                                  QvSmlEthProxyApiData* data) {
    // The read request must be written before the reply is fetched from the same opcode.
    QvSmlReturn rc = OperateEthProxyApi(device, params, ETH_PROXY_API_READ);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string reply;
    rc = device.FetchDriverData(0, SELVO_SMI_ETH_SDK_API_PROXY, reply);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        CopyTruncated(data->text, FoldProxyReply(reply));
        return QV_SML_SUCCESS;
    });
}

// mode is filled before the six values are read, so a failed read leaves it set.
QvSmlReturn QvEth::GetEthBandwidth(const IQvDevice& device, QvSmlEthBandwidth* bandwidth) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const QvAttributes die0 = QvAttributes::OfDie(device, 0);
    if (!die0.Exists(c_sysfsEthBandwidth)) return QV_SML_NOT_SUPPORTED;
    unsigned kind = 0;
    QvSmlReturn rc = die0.Read(c_sysfsSelvoLinkInfoTopology, ExtractValueStrByColon, kind);
    if (rc != QV_SML_SUCCESS) return rc;
    bool rdma = false;
    for (unsigned k : c_rdmaKinds) rdma |= kind == k;
    CopyTruncated(bandwidth->mode, rdma ? "rdma" : "p2p");
    int* v = bandwidth->values;
    return die0.Read(c_sysfsEthBandwidth, ExtractValueStrByColon, v[0], v[1], v[2], v[3], v[4], v[5]);
}

QvSmlReturn QvEth::GetEthThroughput(const IQvDevice& device, QvSmlEthThroughput* throughput) {
    QvSmlEthBandwidth bandwidth{};
    const QvSmlReturn rc = GetEthBandwidth(device, &bandwidth);
    if (rc != QV_SML_SUCCESS) return rc;
    // Negative bandwidth values wrap to large unsigned numbers.
    throughput->values[0] = static_cast<unsigned>(bandwidth.values[1]);
    throughput->values[1] = static_cast<unsigned>(bandwidth.values[5]);
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
