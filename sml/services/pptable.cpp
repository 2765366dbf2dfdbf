#include "sml/services/pptable.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/host_file.h"
#include "sml/core/sysfs_utils.h"

namespace qvsml {

namespace {

// Files of a die's interface directory: writing 1 restores the default table,
// or has the die load the table at the firmware path.
constexpr const char* c_sysfsRestorePptable = "resetprofile";
constexpr const char* c_sysfsLoadPptable = "updatepptable";

// The directory of the firmware path: the text before its last '/'.
std::string FirmwareDirectory() { return c_pptablePath.substr(0, c_pptablePath.rfind('/')); }

bool IsRegularFile(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// A plain copy of the bytes, no shell: the path is only ever a file name.
QvSmlReturn CopyToFirmwarePath(const char* path) {
    std::string bytes;
    if (ReadWholeFile(path, bytes) != QvReadFailure::None) return QV_SML_PERMISSION_DENIED;
    if (WriteHostFile(c_pptablePath, bytes) != QV_SML_SUCCESS) return QV_SML_PERMISSION_DENIED;
    return QV_SML_SUCCESS;
}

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
    // A FIFO or a device node is no table: reading it could block or never end.
    if (::strnlen(path, c_maxPathLength + 1) > c_maxPathLength || !IsRegularFile(path)) return QV_SML_INVALID_INPUT;
    if (!CheckIfFileWritable(FirmwareDirectory())) return QV_SML_PERMISSION_DENIED;
    const QvSmlReturn copied = CopyToFirmwarePath(path);
    if (copied != QV_SML_SUCCESS) return copied;
    return QvAttributes::OfDie(device, die).Write(c_sysfsLoadPptable, 1);
}

QvSmlReturn QvPptable::LoadPptable(IQvDevice& device, const char* path) { return LoadDiePptable(device, 0, path); }

}  // namespace qvsml
