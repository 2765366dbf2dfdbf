// C API: the fuses of a device (die 0) or of one die: fuse information, chip
// serial (also of limited devices), raw bit ranges, curve coefficients and the
// compute-core configuration id.

#include <memory>
#include <optional>
#include <string>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/core/attributes.h"
#include "sml/services/fuse.h"

using qvsml::QvFuse;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Services;
using qvsml::api::Shielded;

namespace {

// A limited device has no device object: a temporary one built for its PCI
// directory reads the serial through the die's driver files, for this call only.
QvSmlReturn GetLimitedChipSerial(unsigned int id, const unsigned int* die, char* serial, unsigned int* length) {
    // Each public function checks its output pointers, looks the device up by id, bounds the die
    // and then asks the fuse service. The two chip-serial calls differ: when FindDevice finds
    // nothing, they fall back to this helper instead of failing. The helper asks the registry
    // about a limited device and bounds the die against that device's own die count. It then
    // builds a temporary device from the device's PCI directory and calls the same service methods
    // on it. The other calls return the device-not-available code for an unknown id.
    QvSmlDeviceInfo info{};
    QvSmlReturn ret = Registry().GetLimitedDeviceInfo(id, &info);  // 6 when not limited either
    if (ret != QV_SML_SUCCESS) return ret;
    // A null die means the device-wide serial, and no die bound is checked then; for a limited
    // device of 2 dies, die 2 returns the invalid die code before any directory is looked for.
    if (die) {
        unsigned int dies = 0;
        ret = Registry().GetLimitedDeviceDieCount(id, &dies);
        if (ret != QV_SML_SUCCESS) return ret;
        if (*die >= dies) return QV_SML_INVALID_DIE_ID;
    }
    // A name that is not a PCI address has no files: what a missing one gives.
    const std::optional<std::string> dir = qvsml::QvAttributes::PciAddressDir(info.bdfId);
    if (!dir) return QV_SML_NOT_SUPPORTED;
    auto service = Services()->Get<QvFuse>();
    auto temporary = Registry().MockDevice(*dir);
    // The same die pointer picks the service method: when it is set the die form runs, and when it
    // is null the device-wide form runs.
    return die ? service->GetDieChipSerial(*temporary, *die, serial, length)
               : service->GetChipSerial(*temporary, serial, length);
}

}  // namespace

QvSmlReturn qvSmlGetChipSerial(unsigned int id, char* serial, unsigned int* length) {
    return Shielded([&] {
        if (!serial || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        // No die here, so the fallback reads the whole-device serial of a limited device; its
        // errors, including the not-available code, come back as they are.
        if (!dev) return GetLimitedChipSerial(id, nullptr, serial, length);
        return Services()->Get<QvFuse>()->GetChipSerial(*dev, serial, length);
    });
}

QvSmlReturn qvSmlGetDieChipSerial(unsigned int id, unsigned int die, char* serial, unsigned int* length) {
    return Shielded([&] {
        if (!serial || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        // dev is empty on this path, so the limited path bounds the die itself against the
        // registry's die count.
        if (!dev) return GetLimitedChipSerial(id, &die, serial, length);
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvFuse>()->GetDieChipSerial(*dev, die, serial, length);
    });
}

QvSmlReturn qvSmlGetFuseInfo(unsigned int id, QvSmlFuseInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvFuse>()->GetFuseInfo(*dev, info);
    });
}

QvSmlReturn qvSmlGetDieFuseInfo(unsigned int id, unsigned int die, QvSmlFuseInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvFuse>()->GetDieFuseInfo(*dev, die, info);
    });
}

QvSmlReturn qvSmlDumpFuse(unsigned int id, int startWord, int startBit, int endWord, int endBit,
                          QvSmlFuseData* data) {
    return Shielded([&] {
        // The four signed bit-range bounds are passed through unchecked; only data must be
        // non-null.
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvFuse>()->DumpFuse(*dev, startWord, startBit, endWord, endBit, data);
    });
}

QvSmlReturn qvSmlDumpDieFuse(unsigned int id, unsigned int die, int startWord, int startBit, int endWord,
                             int endBit, QvSmlFuseData* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die is bounded before the range reaches the service.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvFuse>()->DumpDieFuse(*dev, die, startWord, startBit, endWord, endBit, data);
    });
}

QvSmlReturn qvSmlGetCoef(unsigned int id, QvSmlAllCoef* coef) {
    return Shielded([&] {
        if (!coef) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvFuse>()->GetCoef(*dev, coef);
    });
}

QvSmlReturn qvSmlGetDieCoef(unsigned int id, unsigned int die, QvSmlAllCoef* coef) {
    return Shielded([&] {
        if (!coef) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Every die call here shares this bound: die must be below the device's die count.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvFuse>()->GetDieCoef(*dev, die, coef);
    });
}

QvSmlReturn qvSmlGetXcoreConfigId(unsigned int id, unsigned int* configId) {
    return Shielded([&] {
        // A null configId is refused before the lookup, as in the other reads.
        if (!configId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvFuse>()->GetXcoreConfigId(*dev, configId);
    });
}

QvSmlReturn qvSmlGetDieXcoreConfigId(unsigned int id, unsigned int die, unsigned int* configId) {
    return Shielded([&] {
        if (!configId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvFuse>()->GetDieXcoreConfigId(*dev, die, configId);
    });
}
