#pragma once
// QvVpu: the driver's figures for the video engines of a die: encoder
// ("showvpuebandwidth") and decoder ("showvpudbandwidth") bandwidth per video
// core, two lines per core, and the VPU and codec status ("showvpustatus").

#include "qvsml/engine.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvVpu {
public:
    virtual ~QvVpu() = default;

    // *count in: room in entries; out: the cores found (10 when more than the room).
    virtual QvSmlReturn GetVpueBandwidth(IQvDevice& device, QvSmlVpuBandwidth* entries, unsigned* count);
    virtual QvSmlReturn GetDieVpueBandwidth(IQvDevice& device, unsigned die, QvSmlVpuBandwidth* entries,
                                            unsigned* count);
    virtual QvSmlReturn GetVpudBandwidth(IQvDevice& device, QvSmlVpuBandwidth* entries, unsigned* count);
    virtual QvSmlReturn GetDieVpudBandwidth(IQvDevice& device, unsigned die, QvSmlVpuBandwidth* entries,
                                            unsigned* count);
    // The first three status lines of die 0.
    virtual QvSmlReturn GetVpuStatus(IQvDevice& device, QvSmlVpuStatus* status);
    // The dies' codec status added (partial sums stay when a die fails).
    virtual QvSmlReturn GetCodecStatus(IQvDevice& device, QvSmlCodecStatus* status);
    // The second and third status lines (the first must read too).
    virtual QvSmlReturn GetDieCodecStatus(IQvDevice& device, unsigned die, QvSmlCodecStatus* status);
};

}  // namespace qvsml
