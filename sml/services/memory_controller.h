#pragma once
// QvMemoryController: the memory controllers' AC register dump and their back
// pressure. Neither serves a virtual function or the R410 series (3); back
// pressure is not for brand 1 either.

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvMemoryController {
public:
    virtual ~QvMemoryController() = default;

    virtual QvSmlReturn GetMcAcRegisterData(IQvDevice& device, QvSmlMcAcRegisterData* data);
    virtual QvSmlReturn GetDieMcAcRegisterData(IQvDevice& device, unsigned die, QvSmlMcAcRegisterData* data);
    // Every die; the last non-zero code.
    virtual QvSmlReturn SetMcBackPressure(IQvDevice& device, bool on);
    virtual QvSmlReturn SetDieMcBackPressure(IQvDevice& device, unsigned die, bool on);
};

}  // namespace qvsml
