#pragma once
// The device-level form of a per-die setting: apply it to every die and report
// the last non-zero code (0 when every die succeeded).

#include "qvsml/return.h"
#include "sml/core/device_interface.h"

namespace qvsml {

template <typename Operation>
QvSmlReturn EveryDie(const IQvDevice& device, Operation operation) {
    QvSmlReturn result = QV_SML_SUCCESS;
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        QvSmlReturn ret = operation(die);
        if (ret != QV_SML_SUCCESS) result = ret;
    }
    return result;
}

}  // namespace qvsml
