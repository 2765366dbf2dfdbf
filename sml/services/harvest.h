#pragma once
// QvHarvest: which units of a harvested chip are disabled, from die 0's
// "showharvest" ("tag: value" lines), as one flattened text.

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvHarvest {
public:
    // 3 when the device has no "showharvest", 4 when it cannot be read.
    QvSmlReturn GetHarvestInfo(IQvDevice* device, QvSmlHarvestInfo* info);
};

}  // namespace qvsml
