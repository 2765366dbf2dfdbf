#pragma once
// QvPower: PMBus rails of a die, the board's power inputs, the board power
// limit, the power state of each instance of an IP, the die power mode and the
// PCI power state. The internal (engineering) power controls are QvPowerInternal.

#include <map>
#include <string>
#include <vector>

#include "qvsml/power.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// Instances of an IP per chip family; an IP that is not a key of the family's
// table has no power-state array there.
inline const std::map<QvSmlDpmIp, unsigned> s_coreNumberMap_N = {
    {QV_SML_DPM_IP_DLA, 8}, {QV_SML_DPM_IP_VPUE, 8}, {QV_SML_DPM_IP_VPUD, 4},
    {QV_SML_DPM_IP_G2D, 4}, {QV_SML_DPM_IP_DMA, 5},  {QV_SML_DPM_IP_HBM, 1},
};
inline const std::map<QvSmlDpmIp, unsigned> s_coreNumberMap_R410U = {
    {QV_SML_DPM_IP_XCORE, 1}, {QV_SML_DPM_IP_VPUE, 1}, {QV_SML_DPM_IP_VPUD, 4},
    {QV_SML_DPM_IP_HBM, 1},   {QV_SML_DPM_IP_DMA, 5},
};
inline const std::map<QvSmlDpmIp, unsigned> s_coreNumberMap_R410 = {
    {QV_SML_DPM_IP_XCORE, 1}, {QV_SML_DPM_IP_HBM, 1},
};
inline const std::map<QvSmlDpmIp, unsigned> s_coreNumberMap_P160 = {
    {QV_SML_DPM_IP_XCORE, 1}, {QV_SML_DPM_IP_VPUE, 1}, {QV_SML_DPM_IP_VPUD, 7}, {QV_SML_DPM_IP_HBM, 1},
};
inline const std::map<QvSmlDpmIp, unsigned> s_coreNumberMap_R310 = {
    {QV_SML_DPM_IP_XCORE, 1}, {QV_SML_DPM_IP_VPUE, 1}, {QV_SML_DPM_IP_VPUD, 8}, {QV_SML_DPM_IP_HBM, 1},
};

class QvPower {
public:
    virtual ~QvPower() = default;

    // Voltage, current and power of one rail of one die; 3 on a VF or when the
    // die does not report the rail.
    virtual QvSmlReturn GetPmbusInfo(IQvDevice& device, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info);
    virtual QvSmlReturn GetDiePmbusInfo(IQvDevice& device, unsigned die, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info);
    // *count in: room in ways; out: the number of inputs (10 when the room is short).
    virtual QvSmlReturn GetBoardElectricInfo(IQvDevice& device, unsigned* count, QvSmlBoardWayElectricInfo* ways);
    // *count in: room; out: the number of instances of the IP (10 when short).
    virtual QvSmlReturn GetPowerState(IQvDevice& device, QvSmlDpmIp ip, int* states, unsigned* count);
    virtual QvSmlReturn GetDiePowerState(IQvDevice& device, unsigned die, QvSmlDpmIp ip, int* states,
                                         unsigned* count);
    // Uses only die 0's driver channel: it also serves a temporary device built
    // for the PCI directory of a limited device.
    virtual QvSmlReturn GetPciPowerState(IQvDevice& device, QvSmlPciPowerState* state);
    virtual QvSmlReturn GetPowerMode(IQvDevice& device, unsigned* mode);
    virtual QvSmlReturn GetDiePowerMode(IQvDevice& device, unsigned die, unsigned* mode);
    virtual QvSmlReturn SetPowerMode(IQvDevice& device, unsigned mode);
    virtual QvSmlReturn SetDiePowerMode(IQvDevice& device, unsigned die, unsigned mode);
    virtual QvSmlReturn GetBoardPowerLimitInfo(IQvDevice& device, QvSmlBoardPowerLimitInfo* info);
    virtual QvSmlReturn SetBoardPowerLimit(IQvDevice& device, unsigned limit);
    // The board power numbers of another device of the same board (the first
    // that has any); 3 when the device has no board.
    virtual QvSmlReturn GetMasterDieBoardElectricInfo(IQvDevice& device, std::vector<unsigned>& values);

    // Board power limit in milliwatts.
    QvSmlReturn GetBoardPowerLimit(IQvDevice& device, unsigned* limit);
    // The first "config_tbp" number (watts).
    QvSmlReturn GetBoardPowerLimit_v2(IQvDevice& device, unsigned* limit);
    // Writes the instance count of the IP on this chip to *count; 9 for an IP
    // without instances here, 10 when the room given in *count was smaller.
    QvSmlReturn GetArraySize(IQvDevice& device, QvSmlDpmIp ip, unsigned* count);
    // The first number of the first key that names the rail.
    QvSmlReturn ReadPmbusValue(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, QvSmlPmbusUnit rail,
                               unsigned& value);

    // Key name to rail ("hbm " and "pcie " end in a blank).
    static const std::map<std::string, QvSmlPmbusUnit> c_pmbusUnitMap;
    static const std::map<std::string, QvSmlPciPowerState> c_pciPowerStateMap;
};

}  // namespace qvsml
