// C API: the video engines (encoder and decoder bandwidth per core, VPU and
// codec status) and the DMA engines (bandwidth per engine) of a device (die 0;
// the codec status adds the dies) or of one die.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/sdma.h"
#include "sml/services/vpu.h"

using qvsml::QvSdma;
using qvsml::QvVpu;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Each function checks its output pointers, looks the device up by id and, for the die forms,
// rejects a die index at or past the device's die count. It then hands the device to the vpu or
// sdma service and passes that service's return code back unchanged. All checks and the call run
// inside Shielded. The pointer check comes first, so null records give the invalid-input code even
// for an unknown id. The entries and count pointers go to the service as they are; this layer
// reads count only in the device-wide DMA call.
QvSmlReturn qvSmlGetVpueBandwidth(unsigned int id, QvSmlVpuBandwidth* entries, unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVpu>()->GetVpueBandwidth(*dev, entries, count);
    });
}

// Same order as the encoder form: null pointers first, then the device, then the decoder service
// call.
QvSmlReturn qvSmlGetVpudBandwidth(unsigned int id, QvSmlVpuBandwidth* entries, unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVpu>()->GetVpudBandwidth(*dev, entries, count);
    });
}

QvSmlReturn qvSmlGetDieVpueBandwidth(unsigned int id, unsigned int die, QvSmlVpuBandwidth* entries,
                                     unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // For a device of N dies only 0 to N-1 pass; with N = 2, die 2 returns the invalid die
        // code before the service runs.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVpu>()->GetDieVpueBandwidth(*dev, die, entries, count);
    });
}

QvSmlReturn qvSmlGetDieVpudBandwidth(unsigned int id, unsigned int die, QvSmlVpuBandwidth* entries,
                                     unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die is checked only after the device is found, so an unknown id takes precedence
        // over a bad die.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVpu>()->GetDieVpudBandwidth(*dev, die, entries, count);
    });
}

QvSmlReturn qvSmlGetVpuStatus(unsigned int id, QvSmlVpuStatus* status) {
    return Shielded([&] {
        // A single status record, so no count is needed; a null record is refused before the
        // lookup.
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVpu>()->GetVpuStatus(*dev, status);
    });
}

QvSmlReturn qvSmlGetCodecStatus(unsigned int id, QvSmlCodecStatus* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVpu>()->GetCodecStatus(*dev, status);
    });
}

QvSmlReturn qvSmlGetDieCodecStatus(unsigned int id, unsigned int die, QvSmlCodecStatus* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVpu>()->GetDieCodecStatus(*dev, die, status);
    });
}

QvSmlReturn qvSmlGetDmaBandwidth(unsigned int id, QvSmlDmaEngineBandwidth* engines, unsigned int* count) {
    return Shielded([&] {
        // Unlike the die form below, an empty room (a count of 0) is refused here before the
        // device is looked up, so it gives invalid input even for an unknown id.
        if (!engines || !count || *count == 0) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSdma>()->GetDmaBandwidth(*dev, engines, count);
    });
}

// A room of 0 reaches the service (which refuses it).
QvSmlReturn qvSmlGetDieDmaBandwidth(unsigned int id, unsigned int die, QvSmlDmaEngineBandwidth* engines,
                                    unsigned int* count) {
    return Shielded([&] {
        if (!engines || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvSdma>()->GetDieDmaBandwidth(*dev, die, engines, count);
    });
}
