#include "sml/services/voltage_monitor.h"

#include <string_view>

#include "sml/core/attributes.h"
#include "sml/core/caller_room.h"
#include "sml/core/text_scan.h"

namespace qvsml {

namespace {

// Up to sixteen blank-separated integers after the line's first colon (the
// whole line when it has none), stopping at the first that fails.
void ReadVmLine(std::string_view line, QvSmlVmInfo& record) {
    std::string_view rest = AfterColon(line);
    int read = 0;
    for (int& value : record.values) value = -1;
    for (int value = 0; read < QV_SML_VM_VALUES && ScanInteger(rest, value) == QvScan::Ok; ++read)
        record.values[read] = value;
    record.count = read;
}

}  // namespace

QvSmlReturn QvVoltageMonitor::GetDieVmInfo(IQvDevice& device, unsigned die, unsigned* count, QvSmlVmInfo* info) {
    return FetchAndParse(device, die, SELVO_SMI_SHOWVMREAD, [&](std::string_view text) {
        unsigned lines = 0;
        for (QvLines source(text); source.Next();) ++lines;
        if (ShortOfRoom(*count, lines)) return QV_SML_INPUT_TOO_SMALL;
        *count = lines;
        unsigned i = 0;
        for (QvLines source(text); const std::string_view* line = source.Next(); ++i) ReadVmLine(*line, info[i]);
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvVoltageMonitor::GetVmInfo(IQvDevice& device, unsigned* count, QvSmlVmInfo* info) {
    return GetDieVmInfo(device, 0, count, info);
}

}  // namespace qvsml
