// C API: the Ethernet ports of a board (bandwidth and throughput, serdes
// table, the firmware API proxy, link-training configuration and start).

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/eth.h"

using qvsml::QvEth;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Each function looks the device up by id, hands it to the Ethernet service and returns that
// service's code. Most run inside Shielded and check their record pointers before the lookup. The
// two proxy calls run outside Shielded and check the device before their pointers. The two
// training setters check nothing but the id and leave value checks to the service.
QvSmlReturn qvSmlGetEthBandwidth(unsigned int id, QvSmlEthBandwidth* bandwidth) {
    return Shielded([&] {
        if (!bandwidth) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEth>()->GetEthBandwidth(*dev, bandwidth);
    });
}

// Same shape as the bandwidth query: the throughput record is checked first, then the device.
QvSmlReturn qvSmlGetEthThroughput(unsigned int id, QvSmlEthThroughput* throughput) {
    return Shielded([&] {
        if (!throughput) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEth>()->GetEthThroughput(*dev, throughput);
    });
}

QvSmlReturn qvSmlGetEthSerdesSnrInfo(unsigned int id, QvSmlEthSerdesSnrInfo* entries, unsigned int* firstCount,
                                     unsigned int* secondCount) {
    return Shielded([&] {
        // All three pointers must be non-null; the two counts go to the service untouched by this
        // layer.
        if (!entries || !firstCount || !secondCount) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEth>()->GetEthSerdesSnrInfo(*dev, entries, firstCount, secondCount);
    });
}

QvSmlReturn qvsmlGetEthProxyApi(unsigned int id, QvSmlEthProxyApiCallParams* request, QvSmlEthProxyApiData* reply) {
    auto dev = FindDevice(id);  // the device first: an unknown one is 6 even with null records
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    // With a known device, a null request or reply gives invalid input; nothing in this function
    // is wrapped by Shielded.
    if (!request || !reply) return QV_SML_INVALID_INPUT;
    return Services()->Get<QvEth>()->GetEthProxyApi(*dev, request, reply);
}

QvSmlReturn qvsmlSetEthProxyApi(unsigned int id, QvSmlEthProxyApiCallParams* request) {
    auto dev = FindDevice(id);  // the device first
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    // A set needs only the request, and it is checked after the device, as in the get form.
    if (!request) return QV_SML_INVALID_INPUT;
    return Services()->Get<QvEth>()->SetEthProxyApi(*dev, request);
}

QvSmlReturn qvSmlShowEthTrainConfig(unsigned int id, QvSmlEthTrainConfig* config) {
    return Shielded([&] {
        if (!config) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEth>()->ShowEthTrainConfig(*dev, config);
    });
}

QvSmlReturn qvSmlSetEthTrainConfig(unsigned int id, QvSmlEthTrainWorkMode workMode,
                                   QvSmlEthTrainLoopbackMode loopbackMode, QvSmlEthTrainPortType portType) {
    return Shielded([&] {
        // No pointer arguments, so the lookup is the only check before the service judges the
        // three enum values.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEth>()->SetEthTrainConfig(*dev, workMode, loopbackMode, portType);  // ranges: 9
    });
}

QvSmlReturn qvSmlStartEthTrain(unsigned int id, QvSmlEthMode mode, unsigned int value) {
    return Shielded([&] {
        // value is passed through unchecked; only the device lookup happens here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEth>()->StartEthTrain(*dev, mode, value);  // mode above 1: 9
    });
}
