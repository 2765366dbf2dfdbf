/*
 * Reads version strings for the firmware units, VBIOS, driver, pptable and runtime library, and
 * copies them into caller buffers. A driver text gives its version after the first colon with
 * blanks trimmed. The firmware text is parsed into keys, which are matched by substring against
 * unit names. Buffers are first set to the unknown text, so most failed reads still leave readable
 * text, while a buffer too small for the version returns input-too-small. Runtime versions come
 * from platform libraries opened with dlopen and closed on return by a unique_ptr.
 */
#include "sml/services/version.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qvsml/host_root.h"
#include "sml/core/caller_room.h"
#include "sml/core/constants.h"
#include "sml/core/host_listing.h"
#include "sml/core/key_value_text.h"
#include "sml/core/text_copy.h"

namespace qvsml {
namespace {

// The VBIOS file of a die's interface directory, read without a device object.
constexpr const char* c_vbiosFile = "showvbios";

// A platform library loaded for one call; closed on every way out.
struct QvLibraryCloser {
    void operator()(void* handle) const {
        // dlopen may have failed, leaving a null handle that must not be closed.
        if (handle) dlclose(handle);
    }
};
using QvLibraryHandle = std::unique_ptr<void, QvLibraryCloser>;

using QvZrRuntimeGetFullVersion = int (*)(int*, int*, int*);
using QvZrGetVersion = int (*)(char*);

QvLibraryHandle OpenLibrary(const std::string& hostPath) {
    return QvLibraryHandle(dlopen(HostPath(hostPath).c_str(), RTLD_LAZY));
}

template <typename Fn>
Fn FindSymbol(const QvLibraryHandle& library, const char* name) {
    // dlsym gives null for a missing symbol; both callers check for that before calling.
    return reinterpret_cast<Fn>(dlsym(library.get(), name));
}

// Only spaces and tabs are stripped at the front, while tail sets what is stripped at the end. For
// example, "  1.2.3\n" with tail " \t\n" gives "1.2.3". A text of blanks only gives an empty
// string.
std::string TrimBlanks(const std::string& text, const char* tail) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(tail);
    if (end == std::string::npos || end < begin) return {};
    return text.substr(begin, end - begin + 1);
}

// Firmware units in the order their names are searched in a key: a key naming
// both SMP0 and MCU fills smp0, "MCU VR1" fills vr1.
struct QvFwUnitField {
    const char* name;
    char (QvSmlFwVersion::*field)[QV_SML_VERSION_TEXT_SIZE];
};
constexpr QvFwUnitField c_fwSearchOrder[] = {
    {"SMP0", &QvSmlFwVersion::smp0}, {"SMP1", &QvSmlFwVersion::smp1}, {"CCX0", &QvSmlFwVersion::ccx0},
    {"CCX1", &QvSmlFwVersion::ccx1}, {"CCX2", &QvSmlFwVersion::ccx2}, {"CCX3", &QvSmlFwVersion::ccx3},
    {"VR0", &QvSmlFwVersion::vr0},   {"VR1", &QvSmlFwVersion::vr1},   {"MCU", &QvSmlFwVersion::mcu},
};

using QvWordMap = std::unordered_map<std::string, std::vector<std::string>>;

// The firmware units' keys, in text order, and their words ("showfwinfo").
QvSmlReturn FetchFwInfo(const IQvDevice& device, unsigned die, std::vector<std::string>& keys, QvWordMap& words) {
    std::string text;
    // A failed fetch leaves keys and words empty and returns its status.
    const QvSmlReturn rc = device.FetchDriverData(die, SELVO_SMI_SHOWFWINFO, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return ParseKeyValue(text, keys, words);
}

}  // namespace

// Only the six SMP and CCX units can be asked for one by one. Other units fall through
// GetDieUnitVersion to invalid input.
const std::map<QvSmlVersionUnit, std::string> QvVersion::c_fwUnitName = {
    {QV_SML_VERSION_UNIT_SMP0, "SMP0"}, {QV_SML_VERSION_UNIT_SMP1, "SMP1"}, {QV_SML_VERSION_UNIT_CCX0, "CCX0"},
    {QV_SML_VERSION_UNIT_CCX1, "CCX1"}, {QV_SML_VERSION_UNIT_CCX2, "CCX2"}, {QV_SML_VERSION_UNIT_CCX3, "CCX3"},
};

std::string QvVersion::ZrRuntimeLibraryPath() {
    std::string path = GetEnv(c_zeluPathEnv, c_zrRuntimeSuffix, c_zeluDefaultRoot);
    // A relative root would load the library from wherever the process runs.
    if (path.empty() || path.front() != '/') path = c_zeluDefaultRoot + c_zrRuntimeSuffix;
    return path;
}

// The SMP fields start as unknown and the others as not supported. Any unit whose key is missing
// from the firmware text keeps that text.
void QvVersion::InitFwVersion(QvSmlFwVersion* fw) {
    CopyTruncated(fw->smp0, c_unknown);
    CopyTruncated(fw->smp1, c_unknown);
    for (auto field : {&QvSmlFwVersion::ccx0, &QvSmlFwVersion::ccx1, &QvSmlFwVersion::ccx2, &QvSmlFwVersion::ccx3,
                       &QvSmlFwVersion::mcu, &QvSmlFwVersion::vr0, &QvSmlFwVersion::vr1}) {
        CopyTruncated(fw->*field, c_notSupportStr);
    }
}

QvSmlReturn QvVersion::GetVersionInfo(const IQvDevice& device, unsigned die, selvo_smi_opcode opcode, char* buffer,
                                      unsigned* length) {
    CopyTruncated(buffer, *length, c_unknown);
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(die, opcode, text);
    if (rc != QV_SML_SUCCESS) return rc;
    const size_t colon = text.find(':');
    // Without a colon the whole text is used. For example, "VBIOS: 1.2.3\n" gives "1.2.3".
    const std::string version = TrimBlanks(colon == std::string::npos ? text : text.substr(colon + 1), " \t\n");
    if (version.empty()) return QV_SML_SYSFS_ERROR;
    const size_t n = version.size();
    // The length counts the terminator, so a 5-character version needs *length of at least 6.
    if (ShortOfRoom(*length, n + 1)) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(buffer, *length, version);
    *length = static_cast<unsigned>(n + 1);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvVersion::GetVersionInfo(const QvAttributes& dir, std::string_view name, char* buffer,
                                      unsigned* length) {
    std::string text;
    const QvSmlReturn rc = dir.Read(name, text);
    QvLines lines(text);
    // A failed read and an empty file both end in the unknown text and a sysfs error.
    const std::string_view* first = rc == QV_SML_SUCCESS ? lines.Next() : nullptr;
    if (!first) {
        CopyTruncated(buffer, *length, c_unknown);
        return QV_SML_SYSFS_ERROR;
    }
    const std::string version = TrimBlanks(std::string(AfterColon(*first)), " \t");
    if (ShortOfRoom(*length, version.size() + 1)) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(buffer, *length, version);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvVersion::GetFirmwareVersion(const IQvDevice& device, unsigned die, QvSmlFwVersion* fw) {
    InitFwVersion(fw);
    std::vector<std::string> keys;
    QvWordMap words;
    const QvSmlReturn rc = FetchFwInfo(device, die, keys, words);
    if (rc != QV_SML_SUCCESS) return rc;
    for (const auto& key : keys) {
        for (const auto& unit : c_fwSearchOrder) {
            if (key.find(unit.name) == std::string::npos) continue;
            // Only the key's first word is taken, and the break stops later units from also
            // claiming the same key.
            CopyTruncated(fw->*unit.field, words[key].front());
            break;
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvVersion::GetSpecificFwIpVersion(const IQvDevice& device, unsigned die, const std::string& unitName,
                                              char* buffer, unsigned* length) {
    CopyTruncated(buffer, *length, c_unknown);
    std::vector<std::string> keys;
    QvWordMap words;
    const QvSmlReturn rc = FetchFwInfo(device, die, keys, words);
    if (rc != QV_SML_SUCCESS) return rc;
    // The first key containing the unit name wins. With none, the unknown text stays and not
    // supported is returned.
    for (const auto& key : keys) {
        if (key.find(unitName) == std::string::npos) continue;
        const std::string& version = words[key].front();
        if (ShortOfRoom(*length, version.size() + 1)) return QV_SML_INPUT_TOO_SMALL;
        CopyTruncated(buffer, *length, version);
        return QV_SML_SUCCESS;
    }
    return QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvVersion::GetVersion(const IQvDevice& device, QvSmlVersion* version) {
    return GetDieVersion(device, 0, version);
}

QvSmlReturn QvVersion::GetDieVersion(const IQvDevice& device, unsigned die, QvSmlVersion* version) {
    // Each reading leaves its preset text on failure; the record is still served.
    GetFirmwareVersion(device, die, &version->fwVersion);
    unsigned length = QV_SML_VERSION_TEXT_SIZE;
    GetVersionInfo(device, die, SELVO_SMI_SHOWVBIOS, version->biosVersion, &length);
    length = QV_SML_VERSION_TEXT_SIZE;
    GetVersionInfo(device, die, SELVO_SMI_SHOWDRIVERVERSION, version->driverVersion, &length);
    switch (device.GetDeviceBrand()) {
    case QV_SML_BRAND_QVP:
        GetQvpZeluVersion(version->zeluVersion, QV_SML_VERSION_TEXT_SIZE);
        break;
    case QV_SML_BRAND_QVR:
    case QV_SML_BRAND_QVW:
        GetQvrZeluVersion(version->zeluVersion, QV_SML_VERSION_TEXT_SIZE);
        break;
    default:
        // An unknown brand leaves zeluVersion unset and returns not supported, even though the
        // other fields were filled.
        return QV_SML_NOT_SUPPORTED;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvVersion::GetDieUnitVersion(const IQvDevice& device, unsigned die, QvSmlVersionUnit unit, char* buffer,
                                         unsigned* length) {
    if (unit == QV_SML_VERSION_UNIT_VBIOS) return GetVersionInfo(device, die, SELVO_SMI_SHOWVBIOS, buffer, length);
    if (unit == QV_SML_VERSION_UNIT_DRIVER) {
        return GetVersionInfo(device, die, SELVO_SMI_SHOWDRIVERVERSION, buffer, length);
    }
    const auto name = c_fwUnitName.find(unit);
    if (name != c_fwUnitName.end()) return GetSpecificFwIpVersion(device, die, name->second, buffer, length);
    CopyTruncated(buffer, *length, c_unknown);
    return QV_SML_INVALID_INPUT;
}

QvSmlReturn QvVersion::GetBiosVersion(const std::string& smiPath, char* buffer, unsigned* length) {
    // Reads a die directory given by path, so no device object is needed.
    return GetVersionInfo(QvAttributes(smiPath), c_vbiosFile, buffer, length);
}

QvSmlReturn QvVersion::GetPptableVersion(const IQvDevice& device, char* buffer, unsigned size) {
    return GetDiePptableVersion(device, 0, buffer, size);
}

QvSmlReturn QvVersion::GetDiePptableVersion(const IQvDevice& device, unsigned die, char* buffer, unsigned size) {
    if (device.GetDeviceBrand() == QV_SML_BRAND_QVP) return QV_SML_NOT_SUPPORTED;
    unsigned length = size;
    return GetVersionInfo(device, die, SELVO_SMI_SHOWPPTABLEVERSION, buffer, &length);
}

// The QVR runtime is tried first. If it cannot be loaded, the QVP SDK result, success or failure,
// is returned.
QvSmlReturn QvVersion::GetZeluVersion(char* buffer, unsigned size) {
    const QvSmlReturn rc = GetQvrZeluVersion(buffer, size);
    if (rc == QV_SML_SUCCESS) return rc;
    return GetQvpZeluVersion(buffer, size);
}

QvSmlReturn QvVersion::GetQvrZeluVersion(char* buffer, unsigned size) {
    const QvLibraryHandle library = OpenLibrary(ZrRuntimeLibraryPath());
    const auto getFullVersion = library ? FindSymbol<QvZrRuntimeGetFullVersion>(library, c_zrRuntimeVersionSymbol)
                                        : nullptr;
    int v = 0, p = 0, q = 0;
    // A missing library or symbol, or a nonzero return, all give the unknown text.
    if (!getFullVersion || getFullVersion(&v, &p, &q) != 0) {
        CopyTruncated(buffer, size, c_unknown);
        return QV_SML_LOAD_LIBRARY_FAILED;
    }
    const std::string text = std::to_string(v / 1000) + "." + std::to_string((v % 1000) / 10) + "." +
                             std::to_string(p) + "." + std::to_string(q);
    CopyTruncated(buffer, size, text);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvVersion::GetQvpZeluVersion(char* buffer, unsigned size) {
    const QvLibraryHandle library = OpenLibrary(c_qvp110SdkLibrary);
    const auto getVersion = library ? FindSymbol<QvZrGetVersion>(library, c_qvSdkVersionSymbol) : nullptr;
    // Zero-filled so that the library's text has a terminator if it writes fewer bytes than the
    // room.
    char version[c_qvSdkVersionSize] = {};
    if (!getVersion || getVersion(version) != 0) {
        CopyTruncated(buffer, size, c_unknown);
        return QV_SML_LOAD_LIBRARY_FAILED;
    }
    // Read no further than the library's room, terminated or not.
    CopyTruncated(buffer, size, std::string(version, strnlen(version, sizeof version)));
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
