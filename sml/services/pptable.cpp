#include "sml/services/pptable.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/host_file.h"
#include "sml/core/host_listing.h"
#include "sml/core/key_value_text.h"

namespace qvsml {

namespace {

// Files of a die's interface directory: writing 1 restores the default table,
// or has the die load the table at the firmware path.
constexpr const char* c_sysfsRestorePptable = "resetprofile";
constexpr const char* c_sysfsLoadPptable = "updatepptable";

// The directory of the firmware path: the text before its last '/'.
std::string FirmwareDirectory() { return c_pptablePath.substr(0, c_pptablePath.rfind('/')); }

// A table is a few KiB: anything far larger is no table.
constexpr std::uint64_t c_maxTableBytes = 16u << 20;

}  // namespace

QvSmlReturn QvPptable::DumpDiePptable(IQvDevice& device, unsigned die, QvSmlPptableData* table) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_DUMPPPTABLE, [&](std::string_view text) {
        return GetKVData(text, table->data, sizeof table->data);
    });
}

QvSmlReturn QvPptable::DumpPptable(IQvDevice& device, QvSmlPptableData* table) {
    return DumpDiePptable(device, 0, table);
}

QvSmlReturn QvPptable::RestoreDiePptable(IQvDevice& device, unsigned die) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return QvAttributes::OfDie(device, die).Write(c_sysfsRestorePptable, 1);
}

QvSmlReturn QvPptable::RestorePptable(IQvDevice& device) { return RestoreDiePptable(device, 0); }

QvSmlReturn QvPptable::LoadDiePptable(IQvDevice& device, unsigned die, const char* path) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    if (::strnlen(path, c_maxPathLength + 1) > c_maxPathLength) return QV_SML_INVALID_INPUT;
    // A FIFO or a device node is no table (its read could block or never end),
    // nor is a file far larger than any table. A file that is there but does
    // not open for reading is a failed copy.
    QvCallerFile table;
    const QvCallerFileFailure failure = table.Open(path, c_maxTableBytes);
    if (failure == QvCallerFileFailure::Unreadable) return QV_SML_PERMISSION_DENIED;
    if (failure != QvCallerFileFailure::None) return QV_SML_INVALID_INPUT;
    if (!CheckIfFileWritable(FirmwareDirectory())) return QV_SML_PERMISSION_DENIED;
    // A plain copy of the bytes, no shell: the path is only ever a file name.
    if (table.CopyToHostFile(c_pptablePath) != QV_SML_SUCCESS) return QV_SML_PERMISSION_DENIED;
    return QvAttributes::OfDie(device, die).Write(c_sysfsLoadPptable, 1);
}

QvSmlReturn QvPptable::LoadPptable(IQvDevice& device, const char* path) { return LoadDiePptable(device, 0, path); }

}  // namespace qvsml
