#pragma once
// QvSdma: the bandwidth of each DMA engine of a die ("showdmabandwidth", four
// lines per engine).

#include "qvsml/engine.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvSdma {
public:
    virtual ~QvSdma() = default;

    // *count in: room in engines (0 is refused with 9); out: the engines found
    // (10 when more than the room). 3 on a virtual function.
    virtual QvSmlReturn GetDmaBandwidth(IQvDevice& device, QvSmlDmaEngineBandwidth* engines, unsigned* count);
    virtual QvSmlReturn GetDieDmaBandwidth(IQvDevice& device, unsigned die, QvSmlDmaEngineBandwidth* engines,
                                           unsigned* count);
};

}  // namespace qvsml
