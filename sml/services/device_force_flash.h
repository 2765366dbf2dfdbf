#pragma once
// QvDeviceForceFlash: rewrites the whole 2 MiB VBIOS flash of a GPU that the
// driver cannot serve, driving the GPU's serial-flash controller directly
// through PCI BAR 5 in "/dev/mem" (sml/core/physical_memory.h). The recovery
// path when the driver's update request cannot reach the VBIOS.
//
// Nothing of the device is changed, not even its memory decoding, before BAR 5
// is known to be a memory BAR that holds every register used (else status 6)
// and the image (the caller's own path, a regular file) has passed the checks
// of its own (its size, its SKU id); nothing is erased before the board's SKU
// has been found to match the image's. A failing register access or a
// controller that does not answer in time ends the flash at once, and every
// flash ends by reading the whole flash back and comparing it with the image.
// One device is flashed by one caller at a time (sml/core/device_lock.h).

#include "qvsml.h"

namespace qvsml {

class QvDeviceForceFlash {
public:
    virtual ~QvDeviceForceFlash() = default;

    // 0 on success (the status is then left as the caller set it), else the
    // failing step's code with its status value (qvsml/update.h).
    virtual QvSmlReturn ForceFlashVbios(const QvSmlDeviceInfo& info, const char* imagePath,
                                        QvSmlVbiosForceFlashReturn* result);
};

}  // namespace qvsml
