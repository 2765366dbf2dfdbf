#pragma once
// QvEcc: the memory ECC of a device (ECC on or off, total error counts, scrub
// settings) through the driver's interface texts, and the PCIe AER counters of
// the device from its PCI directory's standard AER files.
//
// Every per-die operation and GetAer refuse a virtual function (3).

#include <string>

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvEcc {
public:
    virtual ~QvEcc() = default;

    // Scrub records of a selector (0 to 7): the selector is written, then the
    // answer read back, so two readings of one die must not overlap. *count in:
    // room (0 is 9); out: the number of records, or the room + 1 with 10.
    virtual QvSmlReturn GetEccScrub(IQvDevice& device, unsigned selector, QvSmlEccScrub* records, unsigned* count);
    virtual QvSmlReturn GetDieEccScrub(IQvDevice& device, unsigned die, unsigned selector, QvSmlEccScrub* records,
                                       unsigned* count);
    // Enable 0 or 1, second 1 to 131071, third at most 0x3FFFFFE0, fourth 1 to
    // 0x3FFFFFE0 (all taken unsigned), else 9 before anything is written.
    virtual QvSmlReturn SetEccScrub(IQvDevice& device, int enable, int second, int third, int fourth);
    virtual QvSmlReturn SetDieEccScrub(IQvDevice& device, unsigned die, int enable, int second, int third,
                                       int fourth);
    // Correctable, fatal and non-fatal counters; the first failure ends the read.
    virtual QvSmlReturn GetAer(IQvDevice& device, QvSmlAer* aer);
    // 1 when every die reports ECC on, 0 as soon as one reports it off.
    virtual QvSmlReturn GetEccState(IQvDevice& device, unsigned* state);
    virtual QvSmlReturn GetDieEccState(IQvDevice& device, unsigned die, unsigned* state);
    // Every die, the last non-zero code. The R410 series refuses (3).
    virtual QvSmlReturn SetEccState(IQvDevice& device, unsigned state);
    virtual QvSmlReturn SetDieEccState(IQvDevice& device, unsigned die, unsigned state);
    // The dies' counts added field by field; the first failure is returned with
    // the sums of the dies before it.
    virtual QvSmlReturn GetTotalEccErrors(IQvDevice& device, QvSmlEccErrorCount* counts);
    virtual QvSmlReturn GetDieTotalEccErrors(IQvDevice& device, unsigned die, QvSmlEccErrorCount* counts);

protected:
    // The hexadecimal count after a line's first colon; 3 when the line says
    // "Not Supported", else 4, when there is none.
    QvSmlReturn ProcessEccErrorCount(const std::string& line, unsigned* count);
    // The first `count` lines of an AER file of the device's PCI directory.
    QvSmlReturn GetAerCorrectable(IQvDevice& device, QvSmlAerCorrectable* counters);
    QvSmlReturn GetAerUncorrectable(IQvDevice& device, const char* file, QvSmlAerUncorrectable* counters);
};

}  // namespace qvsml
