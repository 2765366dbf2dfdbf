#pragma once
// QvDidt: the die's DIDT control and its companion DDC control, through one
// driver interface ("didtctl"). Every operation writes one command, a first
// number naming it and the rest blank-separated; a read then reads the same
// interface back: one "label: value" line per field.

#include "qvsml/didt.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvDidt {
public:
    virtual ~QvDidt() = default;

    // Device-level getters read die 0; device-level setters run on every die
    // (all dies tried) and return the last non-zero code of the dies.
    virtual QvSmlReturn GetDidtStatus(IQvDevice& device, QvSmlDidt* status);
    virtual QvSmlReturn GetDieDidtStatus(IQvDevice& device, unsigned die, QvSmlDidt* status);
    virtual QvSmlReturn GetDdcValue(IQvDevice& device, QvSmlDdc* ddc);
    virtual QvSmlReturn GetDieDdcValue(IQvDevice& device, unsigned die, QvSmlDdc* ddc);
    virtual QvSmlReturn SetDdcValue(IQvDevice& device, const QvSmlDdc* ddc);
    virtual QvSmlReturn SetDieDdcValue(IQvDevice& device, unsigned die, const QvSmlDdc* ddc);
    // Switching DIDT on first switches DDC on; switching it off then switches DDC off.
    virtual QvSmlReturn SetDidtToggle(IQvDevice& device, unsigned on);
    virtual QvSmlReturn SetDieDidtToggle(IQvDevice& device, unsigned die, unsigned on);
    // The die's DIDT event counter (read through the device-operation service).
    virtual QvSmlReturn SetDidtCounter(IQvDevice& device, unsigned on);
    virtual QvSmlReturn SetDieDidtCounter(IQvDevice& device, unsigned die, unsigned on);
    virtual QvSmlReturn GetDidtLimit(IQvDevice& device, unsigned* limit);
    virtual QvSmlReturn GetDieDidtLimit(IQvDevice& device, unsigned die, unsigned* limit);
    virtual QvSmlReturn SetDidtLimit(IQvDevice& device, unsigned limit);
    virtual QvSmlReturn SetDieDidtLimit(IQvDevice& device, unsigned die, unsigned limit);
    virtual QvSmlReturn GetDidtExitConfig(IQvDevice& device, QvSmlDidtExitConfig* config);
    virtual QvSmlReturn GetDieDidtExitConfig(IQvDevice& device, unsigned die, QvSmlDidtExitConfig* config);
    virtual QvSmlReturn SetDidtExitConfig(IQvDevice& device, const QvSmlDidtExitConfig* config);
    virtual QvSmlReturn SetDieDidtExitConfig(IQvDevice& device, unsigned die, const QvSmlDidtExitConfig* config);
    virtual QvSmlReturn GetDidtCount(IQvDevice& device, QvSmlDidtCount* count);
    virtual QvSmlReturn GetDieDidtCount(IQvDevice& device, unsigned die, QvSmlDidtCount* count);
    virtual QvSmlReturn SetDidtCount(IQvDevice& device, const QvSmlDidtCount* count);
    virtual QvSmlReturn SetDieDidtCount(IQvDevice& device, unsigned die, const QvSmlDidtCount* count);

    // Reads the DDC values, then writes them back with the new switch.
    QvSmlReturn SetDieDdcToggle(IQvDevice& device, unsigned die, unsigned on);
};

}  // namespace qvsml
