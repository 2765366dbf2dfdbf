// C API: DPM levels, level tables, counters, parameters, interval and the
// driver's DPM table control of a device (die 0 unless a setter runs on every
// die) or of one die.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/dpm.h"

using qvsml::QvDpm;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Reads the clock table of one IP on the device into the caller's values array, with count passed
// alongside. Both pointers are checked before the device lookup, so a null pointer returns
// QV_SML_INVALID_INPUT even when id matches no device.
QvSmlReturn qvSmlGetDpmIpClockInfo(unsigned int id, QvSmlDpmIp ip, unsigned int* values, unsigned int* count) {
    return Shielded([&] {
        if (!values || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Neither ip nor the size of the array is checked here. The service gets the device, ip
        // and both pointers as given, and its return code becomes this function's result.
        return Services()->Get<QvDpm>()->GetDpmIpClockInfo(*dev, ip, values, count);
    });
}

// Takes the same checks in the same order as the clock form, but forwards to the service's voltage
// table reader.
QvSmlReturn qvSmlGetDpmIpVddInfo(unsigned int id, QvSmlDpmIp ip, unsigned int* values, unsigned int* count) {
    return Shielded([&] {
        if (!values || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmIpVddInfo(*dev, ip, values, count);
    });
}

// Reads the level one IP is at now. A null level is rejected before id is looked up, so that case
// never reaches FindDevice.
QvSmlReturn qvSmlGetCurrentDpmIpPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int* level) {
    return Shielded([&] {
        if (!level) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetCurrentDpmIpPerfLevel(*dev, ip, level);
    });
}

// Fills a QvSmlQvrDpmPerfLevel record, while qvSmlGetAllDpmMaxPerfLevel below fills a
// QvSmlDpmPerfLevel. Callers must pass the record type that matches the function.
QvSmlReturn qvSmlGetDpmMaxPerfLevel(unsigned int id, QvSmlQvrDpmPerfLevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmMaxPerfLevel(*dev, levels);
    });
}

// Reads the top level of a single IP. This function checks in the same order as the other per-IP
// readers: pointer first, then device.
QvSmlReturn qvSmlGetDpmIpMaxPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int* level) {
    return Shielded([&] {
        if (!level) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmIpMaxPerfLevel(*dev, ip, level);
    });
}

// A setter has no output pointer, so the only check here is for an unknown id. The level is
// forwarded as given, with no range check, to SetDpmMaxPerfLevel, whose name has no Ip.
QvSmlReturn qvSmlSetDpmIpMaxPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmMaxPerfLevel(*dev, ip, level);
    });
}

// This die form adds a third check after the pointer and device checks: any die not below
// GetDieCount() is rejected. With two dies, die 0 and die 1 pass, and die 2 returns
// QV_SML_INVALID_DIE_ID.
QvSmlReturn qvSmlGetCurrentDieDpmIpPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* level) {
    return Shielded([&] {
        if (!level) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die check reads from dev, so it must come after the null check on dev. If
        // GetDieCount() returned 0, every die would be rejected here.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetCurrentDieDpmIpPerfLevel(*dev, die, ip, level);
    });
}

// Checks in the same three steps as the other die readers: pointer, then device, then die index.
QvSmlReturn qvSmlGetDieDpmIpMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* level) {
    return Shielded([&] {
        if (!level) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmIpMaxPerfLevel(*dev, die, ip, level);
    });
}

// Reads the interval into one record with no ip argument, while the setter below takes the
// interval for a single ip.
QvSmlReturn qvSmlGetDpmInterval(unsigned int id, QvSmlDpmInterval* interval) {
    return Shielded([&] {
        if (!interval) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmInterval(*dev, interval);
    });
}

// The interval parameter is an unsigned short, so a wider value from a C caller is already cut
// down by the conversion at the call. Both ip and interval go to the service unchecked.
QvSmlReturn qvSmlSetDpmInterval(unsigned int id, QvSmlDpmIp ip, unsigned short interval) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmInterval(*dev, ip, interval);
    });
}

// Reads the parameters into one record. A null param returns QV_SML_INVALID_INPUT without any
// device lookup.
QvSmlReturn qvSmlGetDpmParam(unsigned int id, QvSmlDpmParam* param) {
    return Shielded([&] {
        if (!param) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmParam(*dev, param);
    });
}

// Reads the clock tables of all IPs into a single QvSmlDpmForAll record, unlike the per-IP form,
// which fills an array and a count.
QvSmlReturn qvSmlGetDpmClockInfo(unsigned int id, QvSmlDpmForAll* clocks) {
    return Shielded([&] {
        if (!clocks) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmClockInfo(*dev, clocks);
    });
}

// Reads the voltage tables of all IPs. This is the all-IP counterpart of qvSmlGetDpmIpVddInfo and
// uses the same QvSmlDpmForAll record as the clock reader.
QvSmlReturn qvSmlGetDpmVddInfo(unsigned int id, QvSmlDpmForAll* voltages) {
    return Shielded([&] {
        if (!voltages) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmVddInfo(*dev, voltages);
    });
}

// Reads the current levels of all IPs through GetDpmCurPerfLevel. The result goes into the same
// QvSmlDpmPerfLevel record that the all-IP max reader fills.
QvSmlReturn qvSmlGetCurrentDpmPerfLevel(unsigned int id, QvSmlDpmPerfLevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmCurPerfLevel(*dev, levels);
    });
}

// Sets the level of one IP. Only an unknown id is rejected here; ip and level are left for the
// service to judge.
QvSmlReturn qvSmlSetDpmIpPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmPerfLevel(*dev, ip, level);
    });
}

// Reads the counters of all IPs into one QvSmlDpmCounterForAll record.
QvSmlReturn qvSmlGetDpmCounter(unsigned int id, QvSmlDpmCounterForAll* counters) {
    return Shielded([&] {
        if (!counters) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetDpmCounter(*dev, counters);
    });
}

// Clears the counter of a single ip. There is no pointer to check, so the only check is the device
// lookup.
QvSmlReturn qvSmlClearDpmCounter(unsigned int id, QvSmlDpmIp ip) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->ClearDpmCounter(*dev, ip);
    });
}

// Reads the top levels of all IPs through GetAllDpmMaxPerfLevel into a QvSmlDpmPerfLevel record.
QvSmlReturn qvSmlGetAllDpmMaxPerfLevel(unsigned int id, QvSmlDpmPerfLevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->GetAllDpmMaxPerfLevel(*dev, levels);
    });
}

// Takes no ip argument. The level goes unchecked to SetR380XcoreMaxPerfLevel.
QvSmlReturn qvSmlSetXcoreMaxPerfLevel(unsigned int id, unsigned int level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetR380XcoreMaxPerfLevel(*dev, level);
    });
}

// The device check runs before the pointer check here, so an unknown id with a null max returns
// QV_SML_DEVICE_NOT_AVAILABLE rather than QV_SML_INVALID_INPUT. Most readers in this file use the
// reverse order.
QvSmlReturn qvSmlGetDpmMax(unsigned int id, QvSmlDpmMaxForAll* max) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!max) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDpm>()->GetDpmMaxLevel(*dev, max);
    });
}

// The row and value arguments are signed ints forwarded with no range check, so a negative row
// reaches SetDpmMaxLevel as it is.
QvSmlReturn qvSmlSetDpmMax(unsigned int id, QvSmlDpmIp ip, int row, int value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmMaxLevel(*dev, ip, row, value);
    });
}

// Like qvSmlGetDpmMax, this looks up the device before checking the pointer, so an unknown id
// takes precedence over a null tables pointer.
QvSmlReturn qvSmlGetDpmBackup(unsigned int id, QvSmlDpmInfoForAll* tables) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!tables) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDpm>()->GetDpmBackup(*dev, tables);
    });
}

// Forwards the level and the three values in the order given. No argument is checked here beyond
// the device lookup.
QvSmlReturn qvSmlSetDpmBackup(unsigned int id, QvSmlDpmIp ip, int level, int value1, int value2, int value3) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmBackup(*dev, ip, level, value1, value2, value3);
    });
}

// Fills the same QvSmlDpmInfoForAll record type as the backup reader, again checking the device
// before the pointer.
QvSmlReturn qvSmlGetDpmCurrent(unsigned int id, QvSmlDpmInfoForAll* tables) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!tables) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDpm>()->GetDpmCurrent(*dev, tables);
    });
}

// The action is an int passed through with no range check. Only an unknown id fails here.
QvSmlReturn qvSmlSetDpmHideAction(unsigned int id, int action) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmHideAction(*dev, action);
    });
}

// Reads the hide table into a QvSmlDpmInfoForAll record. The device is checked before the pointer,
// as in the other table readers.
QvSmlReturn qvSmlGetDpmHide(unsigned int id, QvSmlDpmInfoForAll* tables) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!tables) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDpm>()->GetDpmHide(*dev, tables);
    });
}

// Takes the same arguments as qvSmlSetDpmBackup, but writes through the service's hide setter.
QvSmlReturn qvSmlSetDpmHide(unsigned int id, QvSmlDpmIp ip, int level, int value1, int value2, int value3) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDpm>()->SetDpmHide(*dev, ip, level, value1, value2, value3);
    });
}

// Die form of the all-IP clock reader. The die index is checked after the lookup because it needs
// dev.
QvSmlReturn qvSmlGetDieDpmClockInfo(unsigned int id, unsigned int die, QvSmlDpmForAll* clocks) {
    return Shielded([&] {
        if (!clocks) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmClockInfo(*dev, die, clocks);
    });
}

// Die form of the all-IP voltage reader, with the same pointer, device and die checks.
QvSmlReturn qvSmlGetDieDpmVddInfo(unsigned int id, unsigned int die, QvSmlDpmForAll* voltages) {
    return Shielded([&] {
        if (!voltages) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmVddInfo(*dev, die, voltages);
    });
}

// Reads the current levels of all IPs on one die through GetDieDpmCurPerfLevel.
QvSmlReturn qvSmlGetCurrentDieDpmPerfLevel(unsigned int id, unsigned int die, QvSmlDpmPerfLevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmCurPerfLevel(*dev, die, levels);
    });
}

// Die setter: checks only the device and the die index, then forwards ip and level unchecked.
QvSmlReturn qvSmlSetDieDpmIpPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->SetDieDpmPerfLevel(*dev, die, ip, level);
    });
}

// Reads the counters of one die after the pointer, device and die checks.
QvSmlReturn qvSmlGetDieDpmCounter(unsigned int id, unsigned int die, QvSmlDpmCounterForAll* counters) {
    return Shielded([&] {
        if (!counters) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmCounter(*dev, die, counters);
    });
}

// Clears one ip's counter on one die. With no pointer argument, only the device and die are
// checked.
QvSmlReturn qvSmlClearDieDpmCounter(unsigned int id, unsigned int die, QvSmlDpmIp ip) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->ClearDieDpmCounter(*dev, die, ip);
    });
}

// Reads the interval record of one die.
QvSmlReturn qvSmlGetDieDpmInterval(unsigned int id, unsigned int die, QvSmlDpmInterval* interval) {
    return Shielded([&] {
        if (!interval) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmInterval(*dev, die, interval);
    });
}

// Sets one ip's interval on one die. The value is an unsigned short, as in the device form.
QvSmlReturn qvSmlSetDieDpmInterval(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned short interval) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->SetDieDpmInterval(*dev, die, ip, interval);
    });
}

// Reads the parameters of one die.
QvSmlReturn qvSmlGetDieDpmParam(unsigned int id, unsigned int die, QvSmlDpmParam* param) {
    return Shielded([&] {
        if (!param) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmParam(*dev, die, param);
    });
}

// Reads the top levels of all IPs on one die into a QvSmlDpmPerfLevel record.
QvSmlReturn qvSmlGetDieAllDpmMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmPerfLevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieAllDpmMaxPerfLevel(*dev, die, levels);
    });
}

// Die form of the per-IP clock reader. Both values and count must be non-null before the device
// and die are looked at.
QvSmlReturn qvSmlGetDieDpmIpClockInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* values,
                                      unsigned int* count) {
    return Shielded([&] {
        if (!values || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmIpClockInfo(*dev, die, ip, values, count);
    });
}

// Die form of the per-IP voltage reader, using the same three checks as the clock form.
QvSmlReturn qvSmlGetDieDpmIpVddInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* values,
                                    unsigned int* count) {
    return Shielded([&] {
        if (!values || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->GetDieDpmIpVddInfo(*dev, die, ip, values, count);
    });
}

// Sets one ip's top level on one die through SetDieDpmMaxPerfLevel. The level is not range checked
// here.
QvSmlReturn qvSmlSetDieDpmIpMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->SetDieDpmMaxPerfLevel(*dev, die, ip, level);
    });
}

// Takes no ip argument. It forwards the die and level to SetR380DieXcoreMaxPerfLevel once the die
// is found valid.
QvSmlReturn qvSmlSetDieXcoreMaxPerfLevel(unsigned int id, unsigned int die, unsigned int level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDpm>()->SetR380DieXcoreMaxPerfLevel(*dev, die, level);
    });
}
