// C API: initialisation, result texts, device counts, device identity and
// state, limited devices, boards, operating mode and the engineering functions
// of the device registry and the device object.

#include <cstring>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/core/constants.h"

using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Shielded;

// Runs qvSmlInitWithFlags with flags 0 inside its own Shielded, so that call's Shielded is nested
// inside this one.
QvSmlReturn qvSmlInit(void) { return Shielded([&] { return qvSmlInitWithFlags(0); }); }

QvSmlReturn qvSmlInitWithFlags(unsigned int flags) {
    return Shielded([&] {
        // The service manager singleton is initialised first and nothing it returns is looked at;
        // only the registry's result reaches the caller.
        qvsml::QvServiceManager::GetInstance()->Initialize();
        // The registry scans g_qvDeviceSearchPath with a null second argument and the caller's
        // flags.
        return Registry().Initialize(qvsml::g_qvDeviceSearchPath, nullptr, flags);
    });
}

const char* qvSmlGetErrorString(QvSmlReturn result) {
    return Shielded(qvsml::c_unknownErrorStr, [&] {
        // A C caller may pass any 32-bit value; read it as the int it is, since a
        // value outside the enumeration's range must not be used as the enum.
        int code = 0;
        std::memcpy(&code, &result, sizeof code);
        return qvsml::QvSmlReturnText(code);
    });
}

// The registry's count is converted to int for the C signature.
int qvSmlGetDeviceCount(void) {
    return Shielded(0, [&] {
        return static_cast<int>(Registry().GetAvailableDeviceCount());
    });
}

int qvSmlGetPfDeviceCount(void) { return Shielded(0, [&] { return Registry().GetPfDeviceCount(); }); }

// No device lookup: the registry fills the list of limited devices directly.
QvSmlReturn qvSmlGetAllLimitedDevices(QvSmlVirtualDeviceIds* ids) {
    return Shielded([&] {
        if (!ids) return QV_SML_INVALID_INPUT;
        return Registry().GetAllLimitedDevices(ids);
    });
}

// Limited devices are looked up by the registry, not through FindDevice, so an id that FindDevice
// cannot find may still answer here.
QvSmlReturn qvSmlGetLimitedDeviceInfo(unsigned int id, QvSmlDeviceInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        return Registry().GetLimitedDeviceInfo(id, info);
    });
}

// The operating mode belongs to the registry as a whole and takes no device id.
QvSmlReturn qvSmlGetOpMode(unsigned int* mode) {
    return Shielded([&] {
        if (!mode) return QV_SML_INVALID_INPUT;
        return Registry().GetOpMode(mode);
    });
}

// mode is forwarded without a range check; the registry decides what is accepted.
QvSmlReturn qvSmlSetOpMode(unsigned int mode) { return Shielded([&] { return Registry().SetOpMode(mode); }); }

// Returns the registry's board id directly, with no status code and no device lookup.
unsigned int qvSmlGetDeviceBoardId(unsigned int id) {
    return Shielded(0xFFFFFFFFu, [&] {
        return Registry().GetDeviceBoardId(id);
    });
}

// Nothing is written to info when the pointer is null or the lookup fails; otherwise deviceId is
// set before the device fills in the rest.
QvSmlReturn qvSmlGetDeviceInfo(unsigned int id, QvSmlDeviceInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        info->deviceId = id;  // stays even when the device cannot fill the record
        return dev->GetDeviceInfo(info);
    });
}

QvSmlReturn qvSmlGetVirtualDevicesByPhysicalId(unsigned int id, QvSmlVirtualDeviceIds* ids) {
    return Shielded([&] {
        if (!ids) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return dev->GetVirtualDevices(ids);
    });
}

// path and length are both required; the device receives them as given, with no size check here.
QvSmlReturn qvSmlGetDeviceRealPath(unsigned int id, char* path, unsigned int* length) {
    return Shielded([&] {
        if (!path || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return dev->GetDeviceRealPath(path, length);
    });
}

// An id that FindDevice cannot find is not yet an error: the registry's limited-device table
// answers instead.
QvSmlReturn qvSmlGetDeviceState(unsigned int id, int* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return Registry().GetLimitedDeviceState(id, state);  // 6 when not limited either
        return dev->GetDeviceState(state);
    });
}

// Once the device is found the call always succeeds, writing GetIsaVersion straight into version.
QvSmlReturn qvSmlGetDeviceIsaVersion(unsigned int id, int* version) {
    return Shielded([&] {
        if (!version) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        *version = dev->GetIsaVersion();
        return QV_SML_SUCCESS;
    });
}

// Same fallback as qvSmlGetDeviceState: an unknown id is passed to the registry's limited-device
// lookup.
QvSmlReturn qvSmlGetDeviceUnavailableReason(unsigned int id, QvSmlDeviceUnavailableReasonInfo* reason) {
    return Shielded([&] {
        if (!reason) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return Registry().GetLimitedDeviceUnavailableReason(id, reason);
        return dev->GetDeviceUnavailableReason(reason);
    });
}

// A found device always succeeds with its die count; otherwise the registry answers for a limited
// device.
QvSmlReturn qvSmlGetDeviceDieCount(unsigned int id, unsigned int* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return Registry().GetLimitedDeviceDieCount(id, count);
        *count = dev->GetDieCount();
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn qvSmlGetDieUnavailableReason(unsigned int id, unsigned int die,
                                         QvSmlDeviceUnavailableReasonInfo* reason) {
    return Shielded([&] {
        if (!reason) return QV_SML_INVALID_INPUT;
        // dev is scoped to this if, so a found device never reaches the limited-device path below.
        if (auto dev = FindDevice(id)) {
            if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
            return dev->GetDieUnavailableReason(die, reason);
        }
        // Trace for a limited device with 2 dies: die 1 reaches GetLimitedDieUnavailableReason and
        // die 2 returns QV_SML_INVALID_DIE_ID. An id that neither table knows returns the
        // die-count lookup's own error.
        unsigned int dieCount = 0;
        QvSmlReturn ret = Registry().GetLimitedDeviceDieCount(id, &dieCount);  // 6 when not limited
        if (ret != QV_SML_SUCCESS) return ret;
        if (die >= dieCount) return QV_SML_INVALID_DIE_ID;
        return Registry().GetLimitedDieUnavailableReason(id, die, reason);
    });
}

// ---- Engineering functions: registry and device object ----

QvSmlReturn qvSmlGetDeviceBoardInfo(unsigned int id, QvSmlDeviceBoardInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        return Registry().GetDeviceBoardInfo(id, info);  // no lookup: an unknown id gives 3
    });
}

// Always returns QV_SML_SUCCESS once id is non-null, so the caller has to compare *id with the
// not-found value itself.
QvSmlReturn qvSmlGetDeviceIdByGpuId(unsigned int gpuId, unsigned int* id) {
    return Shielded([&] {
        if (!id) return QV_SML_INVALID_INPUT;
        *id = Registry().GetDeviceIdByGpuId(gpuId);  // 9999 when no layout node has it
        return QV_SML_SUCCESS;
    });
}

// No device lookup and no die check: an unknown GPU id still answers, with 9999.
QvSmlReturn qvSmlGetDeviceDieIdByGpuId(unsigned int gpuId, unsigned int* id, unsigned int* die) {
    return Shielded([&] {
        // Both outputs are required even when only one is wanted.
        if (!id || !die) return QV_SML_INVALID_INPUT;
        *id = Registry().GetDeviceIdByGpuId(gpuId);
        *die = Registry().GetDieIdByGpuId(gpuId);  // the upper 16 bits
        return QV_SML_SUCCESS;
    });
}

int qvSmlGetTargetNiCount(void) { return Shielded(0, [&] { return Registry().GetTargetNiCount(); }); }

// Only name is checked; index and size go to the registry unchecked.
QvSmlReturn qvSmlGetNiName(unsigned int index, unsigned int size, char* name) {
    return Shielded([&] {
        if (!name) return QV_SML_INVALID_INPUT;
        return Registry().GetNiName(index, size, name);
    });
}

QvSmlReturn qvSmlGetDeviceDieId(unsigned int id, unsigned int* dieId) {
    return Shielded([&] {
        if (!dieId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Virtual functions are refused before GetDieId is read; the die id is then cast to
        // unsigned.
        if (dev->IsVf()) return QV_SML_NOT_SUPPORTED;
        *dieId = static_cast<unsigned int>(dev->GetDieId());
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn qvSmlGetApAvailableInfo(unsigned int id, QvSmlXcoreAp* ap) {
    return Shielded([&] {
        if (!ap) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The whole-device form reads die 0 explicitly.
        return dev->GetApAvailableInfo(ap, 0);
    });
}

QvSmlReturn qvSmlGetDieApAvailableInfo(unsigned int id, unsigned int die, QvSmlXcoreAp* ap) {
    return Shielded([&] {
        if (!ap) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return dev->GetApAvailableInfo(ap, die);
    });
}

// Once the device is found, its vendor id is written and success is returned; no device call here
// reports a failure.
QvSmlReturn qvSmlGetVendorId(unsigned int id, unsigned int* vendorId) {
    return Shielded([&] {
        if (!vendorId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        *vendorId = dev->GetVendorId();
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn qvSmlGetVendorDeviceId(unsigned int id, unsigned int* deviceId) {
    return Shielded([&] {
        if (!deviceId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        *deviceId = dev->GetVendorDeviceId();
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn qvSmlGetDeviceBoardType(unsigned int id, unsigned int* size, char* type) {
    return Shielded([&] {
        if (!size || !type) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // size comes before type, and both go to the device as given.
        return dev->GetBoardType(size, type);
    });
}

QvSmlReturn qvSmlGetSysInfo(unsigned int id, QvSmlSysInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Physical functions are refused; for the rest, GetSysInfo's own result is not used and
        // QV_SML_SUCCESS is returned.
        if (dev->IsPf()) return QV_SML_NOT_SUPPORTED;
        dev->GetSysInfo(info);
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn qvSmlGetRenderId(unsigned int id, unsigned int* renderMinor) {
    return Shielded([&] {
        if (!renderMinor) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        *renderMinor = static_cast<unsigned int>(Registry().GetRenderMinorByBdfId(dev->GetBdfId()));
        return QV_SML_SUCCESS;
    });
}
