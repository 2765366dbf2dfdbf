#pragma once
// QvHbm: the high-bandwidth memory of a die: bandwidth, monitor ratio,
// training status, AC timing, temperatures and memory type, and the HBM
// controller's command file "hbm_ctrl" of the R410 series (die 0): a command
// line is written, then the answer read back (request_file.h).
//
// The controller operations refuse (3) a device outside the R410 series or a
// virtual function.

#include <memory>

#include "qvsml.h"
#include "sml/core/device_interface.h"
#include "sml/services/request_file.h"

namespace qvsml {

class QvHbm {
public:
    explicit QvHbm(std::shared_ptr<QvRequestFiles> files = std::make_shared<QvRequestFiles>())
        : m_files(std::move(files)) {}
    virtual ~QvHbm() = default;

    virtual QvSmlReturn GetHbmBandWidth(IQvDevice& device, QvSmlHbmBandwidth* bandwidth);
    // 4 when the text gives fewer than two keys; each field is the first value
    // of the first key (text order) that contains its name.
    virtual QvSmlReturn GetDieHbmBandWidth(IQvDevice& device, unsigned die, QvSmlHbmBandwidth* bandwidth);
    virtual QvSmlReturn GetHbmMonitorRatio(IQvDevice& device, QvSmlHbmMonitorRatio* ratio);
    virtual QvSmlReturn GetHbmTrainStatus(IQvDevice& device, QvSmlHbmTrainStatus* status);
    virtual QvSmlReturn GetDieHbmTrainStatus(IQvDevice& device, unsigned die, QvSmlHbmTrainStatus* status);
    virtual QvSmlReturn DumpHbmAcTiming(IQvDevice& device, QvSmlHbmAcTimingData* timing);
    virtual QvSmlReturn DumpDieHbmAcTiming(IQvDevice& device, unsigned die, QvSmlHbmAcTimingData* timing);
    virtual QvSmlReturn GetHbmCtrlInfo(IQvDevice& device, QvSmlHbmCtrlInfo* info);
    virtual QvSmlReturn GetHbmCtrlEcsLog(IQvDevice& device, QvSmlHbmCtrlEcsLog* log);
    // Fills two records, one per controller, and stores 2 in *count; the count
    // the caller passes in is not consulted: the array must hold two.
    virtual QvSmlReturn GetHbmCtrlRwCounter(IQvDevice& device, QvSmlHbmCtrlRwCounterForMc* records,
                                            unsigned* count);
    virtual QvSmlReturn SetHbmCtrlRwCounter(IQvDevice& device, int controller, unsigned long value);
    virtual QvSmlReturn ClearHbmCtrlRwCounter(IQvDevice& device);
    // At most QV_SML_HBM_MAX_CONTROLLERS statuses; mcCount says how many.
    virtual QvSmlReturn GetHbmCtrlSeflRepairStatus(IQvDevice& device, QvSmlSelfRepairStatus* status);
    virtual QvSmlReturn TriggerHbmCtrlSeflRepair(IQvDevice& device, int controller);
    // From the chip model; always 0.
    virtual QvSmlReturn GetMemoryType(IQvDevice& device, QvSmlMemoryType* type);
    // 3 when the device has no "showhbmtemp".
    virtual QvSmlReturn GetHbmTemp(IQvDevice& device, QvSmlHbmTemp* temp);

private:
    // The controller's answer to a command line (numbers), the whole text.
    QvSmlReturn AskController(IQvDevice& device, const std::string& command, std::string& answer);
    // The controller information, then 9 for an index outside 0 .. mcCount-1.
    QvSmlReturn CheckController(IQvDevice& device, int controller);

    std::shared_ptr<QvRequestFiles> m_files;  // a seam for tests; no state
};

}  // namespace qvsml
