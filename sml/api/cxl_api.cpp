// C API: the CXL memory component's mailbox queries. The query's record is
// tested before the status record. The service serialises the queries of a device.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/cxl.h"

using qvsml::QvCxl;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// A null info or result fails with QV_SML_INVALID_INPUT before the lookup; the CXL service
// receives both pointers.
QvSmlReturn qvSmlGetCxlDeviceInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlDeviceInfo* info) {
    return Shielded([&] {
        if (!info || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->GetDeviceInfo(*dev, result, info);
    });
}

// Same checks as the device-info query; only the record type and the service method differ.
QvSmlReturn qvSmlGetCxlSensorInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlSensorInfo* info) {
    return Shielded([&] {
        if (!info || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->GetSensorInfo(*dev, result, info);
    });
}

// DDR information arrives in its own record; a failed lookup returns before the service, leaving
// both records as the caller passed them.
QvSmlReturn qvSmlGetCxlDdrInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlDdrInfo* info) {
    return Shielded([&] {
        if (!info || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->GetDdrInfo(*dev, result, info);
    });
}

// The LTSSM query follows the same pattern: pointers, then lookup, then one service call whose
// code is returned unchanged.
QvSmlReturn qvSmlGetCxlLtssmInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlLtssmInfo* info) {
    return Shielded([&] {
        if (!info || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->GetLtssmInfo(*dev, result, info);
    });
}

// status here is the caller's record, separate from result; both are required.
QvSmlReturn qvSmlGetCxlStatus(unsigned int id, QvSmlCxlResult* result, QvSmlCxlStatus* status) {
    return Shielded([&] {
        if (!status || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->GetStatus(*dev, result, status);
    });
}

// Shares the QvSmlCxlSsid record type with qvSmlSetCxlSsid, so a value read here can be passed
// straight back to the setter.
QvSmlReturn qvSmlGetCxlSsid(unsigned int id, QvSmlCxlResult* result, QvSmlCxlSsid* ssid) {
    return Shielded([&] {
        if (!ssid || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->GetSsid(*dev, result, ssid);
    });
}

// A setter still requires a result record: a null result fails with QV_SML_INVALID_INPUT even when
// ssid is valid.
QvSmlReturn qvSmlSetCxlSsid(unsigned int id, QvSmlCxlResult* result, QvSmlCxlSsid* ssid) {
    return Shielded([&] {
        if (!ssid || !result) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvCxl>()->SetSsid(*dev, result, ssid);  // the record is only read
    });
}
