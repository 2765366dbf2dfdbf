/*
 * Reads a die's video-engine figures by fetching the driver text for an opcode through
 * FetchAndParse and parsing it. The encoder and decoder bandwidth readings share one helper that
 * hands the text to ParseLineGroups, which fills the entries and the count. The status readings
 * parse colon-separated lines into a local record and copy it out only on success. A device's
 * codec status adds up every die's reading.
 */
#include "sml/services/vpu.h"

#include "sml/core/attributes.h"
#include "sml/services/line_groups.h"

namespace qvsml {

namespace {

// Encoder and decoder bandwidth differ only in the opcode passed here.
QvSmlReturn GetDieVpuBandwidth(IQvDevice& device, unsigned die, selvo_smi_opcode opcode,
                               QvSmlVpuBandwidth* entries, unsigned* count) {
    return FetchAndParse(device, die, opcode,
                         [&](std::string_view text) { return ParseLineGroups(text, entries, count); });
}

}  // namespace

QvSmlReturn QvVpu::GetDieVpueBandwidth(IQvDevice& device, unsigned die, QvSmlVpuBandwidth* entries,
                                       unsigned* count) {
    return GetDieVpuBandwidth(device, die, SELVO_SMI_SHOWVPUEBANDWIDTH, entries, count);
}

QvSmlReturn QvVpu::GetVpueBandwidth(IQvDevice& device, QvSmlVpuBandwidth* entries, unsigned* count) {
    return GetDieVpueBandwidth(device, 0, entries, count);
}

QvSmlReturn QvVpu::GetDieVpudBandwidth(IQvDevice& device, unsigned die, QvSmlVpuBandwidth* entries,
                                       unsigned* count) {
    return GetDieVpuBandwidth(device, die, SELVO_SMI_SHOWVPUDBANDWIDTH, entries, count);
}

QvSmlReturn QvVpu::GetVpudBandwidth(IQvDevice& device, QvSmlVpuBandwidth* entries, unsigned* count) {
    return GetDieVpudBandwidth(device, 0, entries, count);
}

QvSmlReturn QvVpu::GetVpuStatus(IQvDevice& device, QvSmlVpuStatus* status) {
    QvSmlVpuStatus read{};
    // Parsing into a local record leaves *status untouched when the fetch or the parse fails.
    const QvSmlReturn ret = FetchAndParse(device, 0, SELVO_SMI_SHOWVPUSTATUS, [&](std::string_view text) {
        return ParseLines(text, ProcessValueByColon, &read.values[0], &read.values[1], &read.values[2]);
    });
    if (ret == QV_SML_SUCCESS) *status = read;
    return ret;
}

QvSmlReturn QvVpu::GetDieCodecStatus(IQvDevice& device, unsigned die, QvSmlCodecStatus* status) {
    unsigned first = 0;
    QvSmlCodecStatus read{};
    const QvSmlReturn ret = FetchAndParse(device, die, SELVO_SMI_SHOWVPUSTATUS, [&](std::string_view text) {
        // The first line is read into a discarded value, so the codec figures come from the second
        // and third lines.
        return ParseLines(text, ProcessValueByColon, &first, &read.values[0], &read.values[1]);
    });
    if (ret == QV_SML_SUCCESS) *status = read;
    return ret;
}

QvSmlReturn QvVpu::GetCodecStatus(IQvDevice& device, QvSmlCodecStatus* status) {
    *status = QvSmlCodecStatus{};
    // The sum starts at zero. If die 1 fails after die 0 gave (3, 1), *status keeps (3, 1) and the
    // caller gets die 1's error.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        QvSmlCodecStatus dieStatus{};
        const QvSmlReturn ret = GetDieCodecStatus(device, die, &dieStatus);
        if (ret != QV_SML_SUCCESS) return ret;
        status->values[0] += dieStatus.values[0];
        status->values[1] += dieStatus.values[1];
    }
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
