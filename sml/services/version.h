#pragma once
// QvVersion: version texts of a die (VBIOS, kernel driver, firmware units,
// power-play table) from the driver's interface files, and the version of the
// maker's GPU compute platform, asked from one of two platform libraries that
// are loaded by path for the call and closed before it returns.
//
// A version field whose reading failed holds "unknown" (VBIOS, driver, compute
// platform, SMP0, SMP1) or "not support" (the other firmware units). Stateless.

#include <map>
#include <string>

#include "qvsml/return.h"
#include "qvsml/version.h"
#include "sml/core/attributes.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// Written into a version buffer whose reading failed.
inline constexpr const char* c_unknown = "unknown";

// The compute runtime: ZELU_PATH (default "/opt/zelu/") followed directly by
// this suffix. The SDK library of the P110 series lives at a fixed path.
inline const std::string c_zeluPathEnv = "ZELU_PATH";
inline const std::string c_zeluDefaultRoot = "/opt/zelu/";
inline const std::string c_zrRuntimeSuffix = "/lib/libzrruntime.so";
inline const std::string c_qvp110SdkLibrary = "/opt/qvp110/lib/libqvsdk.so";
inline constexpr const char* c_zrRuntimeVersionSymbol = "zrRuntimeGetFullVersion";
inline constexpr const char* c_qvSdkVersionSymbol = "zrGetVersion";
// Room the SDK's version call fills.
inline constexpr unsigned c_qvSdkVersionSize = 32;

class QvVersion {
public:
    virtual ~QvVersion() = default;

    // GetDieVersion for die 0.
    virtual QvSmlReturn GetVersion(const IQvDevice& device, QvSmlVersion* version);
    // Firmware, VBIOS and driver versions (failures leave their preset texts),
    // then the compute platform by brand: 1 the SDK, 2 and 4 the runtime, any
    // other brand 3. 0 otherwise, whatever the single readings gave.
    virtual QvSmlReturn GetDieVersion(const IQvDevice& device, unsigned die, QvSmlVersion* version);
    // One version text; *length is the buffer's room on entry and the needed
    // length (text + NUL) after 10. 9 for an unknown unit.
    virtual QvSmlReturn GetDieUnitVersion(const IQvDevice& device, unsigned die, QvSmlVersionUnit unit,
                                          char* buffer, unsigned* length);
    // The VBIOS version from smiPath + "showvbios", without a device object
    // (limited devices). smiPath ends with "/".
    virtual QvSmlReturn GetBiosVersion(const std::string& smiPath, char* buffer, unsigned* length);
    virtual QvSmlReturn GetPptableVersion(const IQvDevice& device, char* buffer, unsigned size);
    // 3 on brand 1 (buffer untouched); the needed length is not reported.
    virtual QvSmlReturn GetDiePptableVersion(const IQvDevice& device, unsigned die, char* buffer, unsigned size);
    // The runtime's version, else the SDK's.
    virtual QvSmlReturn GetZeluVersion(char* buffer, unsigned size);
    // The SDK's version text; 26 and "unknown" when it cannot be asked.
    virtual QvSmlReturn GetQvpZeluVersion(char* buffer, unsigned size);
    // The runtime's version as v/1000.(v%1000)/10.p.q; 26 and "unknown" when it
    // cannot be asked.
    virtual QvSmlReturn GetQvrZeluVersion(char* buffer, unsigned size);

    // Unit -> name in the firmware information text (units 2 to 7).
    static const std::map<QvSmlVersionUnit, std::string> c_fwUnitName;

    // The runtime library's host path from ZELU_PATH.
    static std::string ZrRuntimeLibraryPath();

private:
    void InitFwVersion(QvSmlFwVersion* fw);
    // Driver form: the text after the first ':' of the opcode's file, trimmed.
    QvSmlReturn GetVersionInfo(const IQvDevice& device, unsigned die, selvo_smi_opcode opcode, char* buffer,
                               unsigned* length);
    // File form: the first line's text after its first ':', trimmed.
    QvSmlReturn GetVersionInfo(const QvAttributes& dir, std::string_view name, char* buffer, unsigned* length);
    QvSmlReturn GetFirmwareVersion(const IQvDevice& device, unsigned die, QvSmlFwVersion* fw);
    QvSmlReturn GetSpecificFwIpVersion(const IQvDevice& device, unsigned die, const std::string& unitName,
                                       char* buffer, unsigned* length);
};

}  // namespace qvsml
