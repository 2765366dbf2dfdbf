/*
 * Reports the bandwidth of each DMA engine of a die. It fetches the driver's show-DMA-bandwidth
 * text and hands it to ParseLineGroups, which fills the caller's engines and count. The die-0 form
 * forwards with die 0.
 */
#include "sml/services/sdma.h"

#include "sml/core/attributes.h"
#include "sml/services/line_groups.h"

namespace qvsml {

QvSmlReturn QvSdma::GetDieDmaBandwidth(IQvDevice& device, unsigned die, QvSmlDmaEngineBandwidth* engines,
                                       unsigned* count) {
    // The virtual-function check comes first, so such devices get not supported whatever *count
    // holds.
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    if (*count == 0) return QV_SML_INVALID_INPUT;
    return FetchAndParse(device, die, SELVO_SMI_SHOWDMABANDWIDTH,
                         [&](std::string_view text) { return ParseLineGroups(text, engines, count); });
}

QvSmlReturn QvSdma::GetDmaBandwidth(IQvDevice& device, QvSmlDmaEngineBandwidth* engines, unsigned* count) {
    return GetDieDmaBandwidth(device, 0, engines, count);
}

}  // namespace qvsml
