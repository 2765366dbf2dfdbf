#pragma once
// QvPptable: the die's power-play table (the firmware's table of power and
// clock settings): shown as text, restored to the default, or loaded from a
// caller's file, which is copied to the driver's fixed firmware path first.
// The device-level forms serve die 0.

#include <string>

#include "qvsml/pptable.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvPptable {
public:
    virtual ~QvPptable() = default;

    virtual QvSmlReturn DumpPptable(IQvDevice& device, QvSmlPptableData* table);
    virtual QvSmlReturn RestorePptable(IQvDevice& device);
    virtual QvSmlReturn LoadPptable(IQvDevice& device, const char* path);
    virtual QvSmlReturn DumpDiePptable(IQvDevice& device, unsigned die, QvSmlPptableData* table);
    virtual QvSmlReturn RestoreDiePptable(IQvDevice& device, unsigned die);
    // The path is the caller's own (not below the host root); the copy goes to
    // the host's firmware path. 9: no such regular file (a FIFO or a device
    // node is refused without blocking), a file over 16 MiB or a path of 1024
    // characters or more; 8: the file does not open for reading, the firmware
    // directory is not writable or the copy failed (the die is then not asked
    // to load).
    virtual QvSmlReturn LoadDiePptable(IQvDevice& device, unsigned die, const char* path);

    // The longest path accepted.
    static constexpr std::size_t c_maxPathLength = 1023;
};

}  // namespace qvsml
