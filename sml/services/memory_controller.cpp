/*
 * Reads the memory controllers' AC register text and switches their back pressure through a die's
 * driver data. The whole-device forms delegate: the register read always uses die 0, and back
 * pressure goes to each die through EveryDie. Virtual functions and the R410 series are refused
 * before the driver is touched, and back pressure also refuses brand QVP.
 */
#include "sml/services/memory_controller.h"

#include <string_view>

#include "sml/core/attributes.h"
#include "sml/core/every_die.h"
#include "sml/core/key_value_text.h"

namespace qvsml {

QvSmlReturn QvMemoryController::GetDieMcAcRegisterData(IQvDevice& device, unsigned die,
                                                       QvSmlMcAcRegisterData* data) {
    if (device.IsVf() || device.IsQvr410Series()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_SHOWMCAC,
                         [&](std::string_view text) { return GetKVData(text, data->text, sizeof data->text); });
}

QvSmlReturn QvMemoryController::GetMcAcRegisterData(IQvDevice& device, QvSmlMcAcRegisterData* data) {
    return GetDieMcAcRegisterData(device, 0, data);
}

QvSmlReturn QvMemoryController::SetDieMcBackPressure(IQvDevice& device, unsigned die, bool on) {
    if (device.IsVf() || device.GetDeviceBrand() == QV_SML_BRAND_QVP || device.IsQvr410Series())
        return QV_SML_NOT_SUPPORTED;
    // The driver takes the switch as the text "1" or "0".
    return device.SetDriverData(die, SELVO_SMI_MCCTL, on ? "1" : "0");
}

QvSmlReturn QvMemoryController::SetMcBackPressure(IQvDevice& device, bool on) {
    return EveryDie(device, [&](unsigned die) { return SetDieMcBackPressure(device, die, on); });
}

}  // namespace qvsml
