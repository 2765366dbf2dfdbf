#pragma once
// QvRas: the driver's RAS (reliability) error counts and status registers per
// IP block of a die, from its "rasshowcount" and "rasshowstatus" texts, in
// three forms (v1 by known IP block, v2 summed into coarse groups, v3 by name
// as the driver prints it), and RAS error injection through the die's
// "rasinject" file.
//
// Both texts are a header line and then one line per IP block: its name and
// two numbers, separated by blanks.

#include <string>
#include <string_view>

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvRas {
public:
    virtual ~QvRas() = default;

    // Device forms read die 0. v1 and status refuse a virtual function (3).
    virtual QvSmlReturn GetRasErrorData(IQvDevice& device, QvSmlRasErrorData* data);
    virtual QvSmlReturn GetDieRasErrorData(IQvDevice& device, unsigned die, QvSmlRasErrorData* data);
    // *count in: room of entries; out: the number of entries (10 when they do
    // not all fit; the room is filled).
    virtual QvSmlReturn GetRasErrorData_v3(IQvDevice& device, QvSmlRasErrorData_v3* entries, unsigned* count);
    virtual QvSmlReturn GetDieRasErrorData_v3(IQvDevice& device, unsigned die, QvSmlRasErrorData_v3* entries,
                                              unsigned* count);
    virtual QvSmlReturn GetRasStatusData(IQvDevice& device, QvSmlRasStatusData* data);
    virtual QvSmlReturn GetDieRasStatusData(IQvDevice& device, unsigned die, QvSmlRasStatusData* data);
    virtual QvSmlReturn GetRasStatus_v3(IQvDevice& device, QvSmlRasStatus_v3* entries, unsigned* count);
    virtual QvSmlReturn GetDieRasStatus_v3(IQvDevice& device, unsigned die, QvSmlRasStatus_v3* entries,
                                           unsigned* count);
    // The text and a newline to every die's injection file; the last non-zero code.
    virtual QvSmlReturn InjectRas(IQvDevice& device, const char* text);
    virtual QvSmlReturn InjectDieRas(IQvDevice& device, unsigned die, const char* text);
    virtual QvSmlReturn GetRasErrorData_v2(IQvDevice& device, QvSmlRasErrorData_v2* data);
    virtual QvSmlReturn GetDieRasErrorData_v2(IQvDevice& device, unsigned die, QvSmlRasErrorData_v2* data);

    // The IP block of a v1 value; QV_SML_RAS_IP_V2_NONE when it has none.
    static QvSmlRasIp_v2 ConvertRasIpToRasIpV2(QvSmlRasIp ip);

protected:
    // A count text as v1 entries of known IP blocks (names upper-cased), at
    // most the record's room; 4 without a header or without any known block.
    QvSmlReturn ParseRasErrorData(std::string_view text, QvSmlRasErrorData* data);
    // A status text as status entries, as ParseRasErrorData.
    QvSmlReturn GetRasRegisterInfo(std::string_view text, QvSmlRasStatusData* data);
};

}  // namespace qvsml
