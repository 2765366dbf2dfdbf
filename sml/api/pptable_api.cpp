// C API: the power-play table of a device (die 0) or of one die: shown as
// text, restored, or loaded from a caller's file.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/pptable.h"

using qvsml::QvPptable;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

QvSmlReturn qvSmlDumpPptable(unsigned int id, QvSmlPptableData* table) {
    return Shielded([&] {
        // The table pointer is checked before lookup, so a null table is refused even for an
        // unknown id.
        if (!table) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPptable>()->DumpPptable(*dev, table);
    });
}

QvSmlReturn qvSmlRestorePptable(unsigned int id) {
    return Shielded([&] {
        // Restore takes no input beyond the id, so device lookup is its only check here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPptable>()->RestorePptable(*dev);
    });
}

QvSmlReturn qvSmlLoadPptable(unsigned int id, const char* path) {
    return Shielded([&] {
        // Only a null path is refused here. Whether the file exists or can be read is not checked
        // at this layer.
        if (!path) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPptable>()->LoadPptable(*dev, path);
    });
}

QvSmlReturn qvSmlDumpDiePptable(unsigned int id, unsigned int die, QvSmlPptableData* table) {
    return Shielded([&] {
        if (!table) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die is checked after lookup, because the count comes from the device. With 2 dies,
        // die 2 returns QV_SML_INVALID_DIE_ID.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPptable>()->DumpDiePptable(*dev, die, table);
    });
}

QvSmlReturn qvSmlRestoreDiePptable(unsigned int id, unsigned int die) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // An out-of-range die returns before the restore, so no table changes.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPptable>()->RestoreDiePptable(*dev, die);
    });
}

QvSmlReturn qvSmlLoadDiePptable(unsigned int id, unsigned int die, const char* path) {
    return Shielded([&] {
        // The null path is checked first and the die only after the device is found.
        if (!path) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPptable>()->LoadDiePptable(*dev, die, path);
    });
}
