// C API: the board EEPROM of a device (see each function for the dies it
// reaches) or of one die: summary, board serial, reset, retired pages, memory
// error records and the exception record.

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/eeprom.h"

using qvsml::QvEeprom;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Reads the EEPROM summary into one QvSmlEepromInfo record. A null info is rejected before the
// device lookup.
QvSmlReturn qvSmlGetEepromInfo(unsigned int id, QvSmlEepromInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEeprom>()->GetEepromInfo(*dev, info);
    });
}

// Die form of the summary reader. The die must be below GetDieCount(); with one die, only die 0
// passes.
QvSmlReturn qvSmlGetDieEepromInfo(unsigned int id, unsigned int die, QvSmlEepromInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEeprom>()->GetDieEepromInfo(*dev, die, info);
    });
}

// Fills the caller's serial buffer, with length passed alongside. Both pointers must be non-null,
// and the buffer size is not checked here.
QvSmlReturn qvSmlGetBoardSerial(unsigned int id, char* serial, unsigned int* length) {
    return Shielded([&] {
        if (!serial || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEeprom>()->GetBoardSerial(*dev, serial, length);
    });
}

// The value is forwarded to ResetEeprom with no range check. Only an unknown id is rejected.
QvSmlReturn qvSmlResetEeprom(unsigned int id, unsigned int value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEeprom>()->ResetEeprom(*dev, value);
    });
}

// Resets the EEPROM of one die, once the device and die checks pass. The value is forwarded
// unchecked.
QvSmlReturn qvSmlResetDieEeprom(unsigned int id, unsigned int die, unsigned int value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEeprom>()->ResetDieEeprom(*dev, die, value);
    });
}

// The addresses come before the count here, unlike the die form and the service.
QvSmlReturn qvSmlGetBadPageAddress(unsigned int id, unsigned int* addresses, unsigned int* count) {
    return Shielded([&] {
        // Either pointer being null returns QV_SML_INVALID_INPUT before the device is looked up.
        if (!addresses || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEeprom>()->GetBadPageAddress(*dev, count, addresses);
    });
}

// Reads the retired page addresses of one die, with the count before the addresses in both the
// parameter list and the service call.
QvSmlReturn qvSmlGetDieBadPageAddress(unsigned int id, unsigned int die, unsigned int* count,
                                      unsigned int* addresses) {
    return Shielded([&] {
        if (!count || !addresses) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEeprom>()->GetDieBadPageAddress(*dev, die, count, addresses);
    });
}

// Takes two count pointers and one records array. If any of the three is null, the call returns
// QV_SML_INVALID_INPUT.
QvSmlReturn qvSmlGetEccInfo(unsigned int id, unsigned int* count1, unsigned int* count2, QvSmlEccInfo* records) {
    return Shielded([&] {
        if (!count1 || !count2 || !records) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEeprom>()->GetEccInfo(*dev, count1, count2, records);
    });
}

// Die form of the memory error reader, with the same three pointer checks before the device and
// die checks.
QvSmlReturn qvSmlGetDieEccInfo(unsigned int id, unsigned int die, unsigned int* count1, unsigned int* count2,
                               QvSmlEccInfo* records) {
    return Shielded([&] {
        if (!count1 || !count2 || !records) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEeprom>()->GetDieEccInfo(*dev, die, count1, count2, records);
    });
}

// Reads the exception record and its empty flag. Here both pointers are checked before the device,
// unlike the die form.
QvSmlReturn qvSmlGetRecordEventInfo(unsigned int id, unsigned int* empty, QvSmlRecordEventInfo* record) {
    return Shielded([&] {
        if (!empty || !record) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEeprom>()->GetRecordEventInfo(*dev, empty, record);
    });
}

// For a null pointer together with a bad die, this returns QV_SML_INVALID_DIE_ID, while the device
// form returns QV_SML_INVALID_INPUT in that case.
QvSmlReturn qvSmlGetDieRecordEventInfo(unsigned int id, unsigned int die, unsigned int* empty,
                                       QvSmlRecordEventInfo* record) {
    return Shielded([&] {
        auto dev = FindDevice(id);  // the device and the die before the pointers
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        if (!empty || !record) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvEeprom>()->GetDieRecordEventInfo(*dev, die, empty, record);
    });
}
