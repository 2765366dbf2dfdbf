#pragma once
// QvDeviceUpdate: firmware images into a GPU's flash and flash contents back,
// through the update requests of the driver's control node ("/dev/qvcd"), or of
// the virtualization driver's node ("/dev/qvgvm") for a GPU bound to it; the
// VBIOS image checks before an upgrade; firmware upgrade through the driver's
// "updatefw" attribute; the VBIOS update lock; two SR-IOV queries.
//
// Image and dump paths are the caller's own, used as given (never below the
// host root), as the driver reads them; an image is a regular file (a FIFO or
// a device node is refused at once, status 101).
//
// The VBIOS upgrades take a QvSmlDeviceInfo record rather than a device, so
// that a GPU discovery found only in limited state can be upgraded too.
// Upgrades and dumps of one GPU never run at once: a second caller gets 23.

#include <memory>
#include <string>

#include "qvsml.h"
#include "sml/core/device_interface.h"
#include "sml/services/vbios_check_mmio.h"

namespace qvsml {

// One update request between the steps of an operation.
struct QvSmlIoctl {
    unsigned time = 0;    // seconds
    std::string path;
    unsigned type = 0;    // component, plus 0x40 for die 1
    unsigned status = 0;  // in/out: the driver's status byte after the request
};

class QvDeviceUpdate {
public:
    QvDeviceUpdate();
    explicit QvDeviceUpdate(std::unique_ptr<QvVbiosCheckMmio> checkMmio);
    virtual ~QvDeviceUpdate() = default;

    // Every die in turn with the caller's record; the first non-zero result.
    virtual QvSmlReturn VbiosUpgrade(const QvSmlDeviceInfo& info, unsigned dies, QvSmlVbiosUpgradeArg* arg);
    virtual QvSmlReturn VbiosUpgrade_v2(const QvSmlDeviceInfo& info, unsigned dies, QvSmlVbiosUpgradeArg_v2* arg);
    // Image checks (unless forced), then the upgrade request of one die.
    virtual QvSmlReturn DieVbiosUpgrade(const QvSmlDeviceInfo& info, unsigned die, QvSmlVbiosUpgradeArg_v2* arg);
    virtual QvSmlReturn DumpVbios(IQvDevice& device, unsigned time, const char* path, unsigned* status);
    // Writes the component's number to "updatefw" of one die / of every die.
    virtual QvSmlReturn UpgradeFirmware(IQvDevice& device, QvSmlPeripheral peripheral);
    virtual QvSmlReturn UpgradeDieFirmware(IQvDevice& device, unsigned die, QvSmlPeripheral peripheral);
    virtual QvSmlReturn PeripheralUpgrade(IQvDevice& device, unsigned time, const char* path,
                                          QvSmlPeripheral peripheral, unsigned* status);
    virtual QvSmlReturn DiePeripheralUpgrade(IQvDevice& device, unsigned die, unsigned time, const char* path,
                                             QvSmlPeripheral peripheral, unsigned* status);
    // Dumps read *status and do not write it back.
    virtual QvSmlReturn DumpPeripheral(IQvDevice& device, unsigned time, const char* path,
                                       QvSmlPeripheral peripheral, unsigned* status);
    virtual QvSmlReturn DumpDiePeripheral(IQvDevice& device, unsigned die, unsigned time, const char* path,
                                          QvSmlPeripheral peripheral, unsigned* status);
    virtual QvSmlReturn GetSriovState(IQvDevice& device, unsigned* state);
    virtual QvSmlReturn GetSriovMaxVfNum(IQvDevice& device, unsigned* count);
    // The toggle is the inverse of the driver's lock: 1 when updates are allowed.
    virtual QvSmlReturn GetVbiosUpdateToggle(IQvDevice& device, unsigned* on);
    virtual QvSmlReturn SetVbiosUpdateToggle(IQvDevice& device, unsigned on);
    virtual QvSmlReturn GetDieVbiosUpdateToggle(IQvDevice& device, unsigned die, unsigned* on);

    // Image checks: the device's BAR0 sizes against those the image states.
    virtual QvSmlReturn CheckBarSize(QvSmlVbiosUpgradeArg_v2& arg, const QvSmlDeviceInfo& info, bool strict);
    virtual QvSmlReturn GetBinBarSize(QvSmlVbiosUpgradeArg_v2& arg);

    // Steps of the requests.
    virtual QvSmlReturn Upgrade(const QvSmlDeviceInfo& info, QvSmlIoctl& request);
    virtual QvSmlReturn UpgradeForUnvirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request);
    virtual QvSmlReturn UpgradeForVirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request);
    virtual QvSmlReturn DumpData(IQvDevice& device, QvSmlIoctl& request);
    virtual QvSmlReturn DumpForUnvirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request);
    virtual QvSmlReturn DumpForVirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request);

    // Milliseconds sent for a time limit in seconds (clamped to 60..36000 s).
    static unsigned GetTimeLimit(unsigned seconds);
    // The device's current PF and VF BAR0 sizes in KiB.
    static QvSmlReturn GetDeviceBarSize(const QvSmlDeviceInfo& info, unsigned* pf, unsigned* vf);
    static QvSmlReturn GetBarSizeFromReg(unsigned* out, const std::string& address, const QvSmlDeviceInfo& info);
    // 0 when the layout node is an sGPU parent, else 3.
    static QvSmlReturn CheckSgpuMode(unsigned nodeId);

private:
    QvSmlReturn RunImageChecks(const QvSmlDeviceInfo& info, QvSmlVbiosUpgradeArg_v2& arg);

    std::unique_ptr<QvVbiosCheckMmio> m_checkMmio;
};

}  // namespace qvsml
