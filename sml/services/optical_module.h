#pragma once
// QvOpticalModule: the three QSFP optical modules of a board, all on die 0:
// identification from the file "qsfpinfo", status from the interface text
// "qsfpstatus", optical power from register pairs read through the control
// file "qsfpctl" (a selector written, then the answer read back).
//
// Stateless. Two power readings of one device must not overlap (they share
// the control file).

#include <cstdint>
#include <string_view>

#include "qvsml/optical_module.h"
#include "qvsml/return.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvOpticalModule {
public:
    virtual ~QvOpticalModule() = default;

    // Never refused; 3 when the driver supports none of the three modules.
    virtual QvSmlReturn GetOpticalModuleStatus(const IQvDevice& device, QvSmlOpticalModuleStatus* modules,
                                               unsigned* count);
    // 3 for brand 1, a virtual function, a "not support" text or three empty vendor names.
    virtual QvSmlReturn GetOpticalModuleInfo(const IQvDevice& device, QvSmlOpticalModuleInfo* modules,
                                             unsigned* count);
    // 3 for brand 1 or a virtual function.
    virtual QvSmlReturn GetOpticalModulePower(const IQvDevice& device, QvSmlOpticalModulePower* modules,
                                              unsigned* count);

    // The identification of three modules from the ten lines of "qsfpinfo";
    // throws 4 for fewer lines, 3 when the first value holds "not support".
    static QvSmlReturn ParseValue(std::string_view text, QvSmlOpticalModuleInfo* modules);

    // Selectors of a module's type and of its two register pairs.
    static constexpr uint32_t c_typeSelector = 0x10550000;
    static constexpr uint32_t c_powerSelector = 0x80B91100;
    static constexpr uint32_t c_secondPairStep = 0x80000;

private:
    static QvSmlReturn GetSingleChannelPower(const IQvDevice& device, unsigned module,
                                             QvSmlOpticalModulePower* power);
    static QvSmlReturn ReadOpticalTypeReg(const IQvDevice& device, uint32_t selector, unsigned& type);
    static QvSmlReturn ReadOpticalPowerReg(const IQvDevice& device, uint32_t selector, unsigned* values);
};

}  // namespace qvsml
