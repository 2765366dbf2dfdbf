// C API: the three optical modules of a board (status, identification, power).

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/optical_module.h"

using qvsml::QvOpticalModule;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Each function checks its record array and count pointers, looks the board up by id and asks the
// optical-module service for one kind of per-module record. It returns the service's code, and all
// three run inside Shielded.
QvSmlReturn qvSmlGetOpticalModuleStatus(unsigned int id, QvSmlOpticalModuleStatus* modules, unsigned int* count) {
    return Shielded([&] {
        if (!modules || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvOpticalModule>()->GetOpticalModuleStatus(*dev, modules, count);
    });
}

QvSmlReturn qvSmlGetOpticalModuleInfo(unsigned int id, QvSmlOpticalModuleInfo* modules, unsigned int* count) {
    return Shielded([&] {
        // count is passed on without being read here.
        if (!modules || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvOpticalModule>()->GetOpticalModuleInfo(*dev, modules, count);
    });
}

QvSmlReturn qvSmlGetOpticalModulePower(unsigned int id, QvSmlOpticalModulePower* modules, unsigned int* count) {
    return Shielded([&] {
        // Power uses the same three checks in the same order as status and info.
        if (!modules || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvOpticalModule>()->GetOpticalModulePower(*dev, modules, count);
    });
}
