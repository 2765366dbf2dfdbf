#pragma once
// QvPowerInternal: the engineering power controls that the public power
// service does not offer: clock gating (CGCG, MGCG), PMBus rail voltages and
// readings, the power state of every IP instance, the board electric readings
// in two record forms, the PCI power switch (power_internal.cpp); PD, DRM and
// RAVS readings, DPM features, DPM-by-usage toggles, voltage margins,
// persistent mode and the board power range (power_internal_controls.cpp).
//
// Device-level getters read die 0; device-level setters run the die form on
// every die and return the last non-zero code, unless said otherwise.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvsml/power_internal.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// Clock-gating IP names.
inline const std::map<QvSmlCgcgIp, std::string> s_cgcgIpTypeMap = {{QV_SML_CGCG_IP_XCORE, "xcore"}};
// RAVS IP names.
inline const std::map<QvSmlRavsIp, std::string> s_ravsIpTypeMap = {
    {QV_SML_RAVS_IP_DLA, "dla"},   {QV_SML_RAVS_IP_SOC, "soc"},   {QV_SML_RAVS_IP_CCX, "ccx"},
    {QV_SML_RAVS_IP_G2D, "g2d"},   {QV_SML_RAVS_IP_MC, "mc"},     {QV_SML_RAVS_IP_DNOC, "dnoc"},
    {QV_SML_RAVS_IP_VPUE, "vpue"}, {QV_SML_RAVS_IP_VPUD, "vpud"}, {QV_SML_RAVS_IP_XCORE, "xcore"},
};
// Names of the single DPM features (types 3 to 8).
inline const std::map<unsigned, std::string> s_otherFeatureMap = {
    {3, "ravs"}, {4, "tdc"}, {5, "pcc"}, {6, "drm"}, {7, "didt"}, {8, "hbmotp"},
};
// The names a DPM feature type allows, per chip family (feature type 3 stands
// for every single feature).
using QvDpmFeatureNames = std::map<unsigned, std::set<std::string>>;
inline const QvDpmFeatureNames s_dpmFeatureMap = {
    {0, {"dla", "vpue", "vpud", "hbm", "g2d"}},
    {1, {"dla", "mc", "soc", "dnoc", "vpue", "vpud", "ccx", "g2d"}},
    {2, {"dla", "vpue", "vpud", "mc", "soc"}},
    {3, {"ravs", "tdc", "pcc", "drm"}},
};
inline const QvDpmFeatureNames s_dpmFeatureMap_R410 = {
    {0, {"xcore", "hbm"}},
    {1, {"xcore", "mc", "soc", "dnoc", "eth"}},
    {2, {"csc", "xcore", "soc", "dnoc"}},
    {3, {"ravs", "tdc", "pcc", "didt", "drm", "hbmotp"}},
};
inline const QvDpmFeatureNames s_dpmFeatureMap_R310 = {
    {0, {"xcore", "vpue", "vpud", "hbm"}},
    {1, {"xcore", "mc", "soc", "dnoc", "vpue", "vpud", "ccx"}},
    {2, {"csc", "xcore", "vpue", "vpud", "soc", "dnoc"}},
    {3, {"ravs", "tdc", "pcc", "didt", "drm", "hbmotp"}},
};
// The IPs of the DPM-by-usage toggle.
inline const std::map<QvSmlDpmIp, std::string> s_dpmByUsageIpMap = {
    {QV_SML_DPM_IP_XCORE, "xcore"}, {QV_SML_DPM_IP_MC, "mc"},     {QV_SML_DPM_IP_SOC, "soc"},
    {QV_SML_DPM_IP_DNOC, "dnoc"},   {QV_SML_DPM_IP_VPUE, "vpue"}, {QV_SML_DPM_IP_VPUD, "vpud"},
    {QV_SML_DPM_IP_CCX, "ccx"},
};
// The margin index that voltage-margin commands name an IP by.
inline const std::map<QvSmlDpmIp, unsigned> s_voltageMarginIpMap = {
    {QV_SML_DPM_IP_XCORE, 1}, {QV_SML_DPM_IP_HBM, 2}, {QV_SML_DPM_IP_SOC, 3}, {QV_SML_DPM_IP_DIDT, 4}};

class QvPowerInternal {
public:
    QvPowerInternal();
    virtual ~QvPowerInternal() = default;

    virtual QvSmlReturn GetCgcgPowerState(IQvDevice& device, QvSmlCgcgState* state);
    virtual QvSmlReturn GetDieCgcgPowerState(IQvDevice& device, unsigned die, QvSmlCgcgState* state);
    // Brands 2 and 4, not on a VF; both values 0 or 1.
    virtual QvSmlReturn SetCgcgPowerState(IQvDevice& device, QvSmlCgcgIp ip, int first, int second);
    virtual QvSmlReturn SetDieCgcgPowerState(IQvDevice& device, unsigned die, QvSmlCgcgIp ip, int first, int second);
    // One die: die 0; two dies: core on both, soc on die 0, hbm on die 1.
    virtual QvSmlReturn SetPmbusVoltage(IQvDevice& device, QvSmlPmbusUnit rail, unsigned millivolts);
    virtual QvSmlReturn SetDiePmbusVoltage(IQvDevice& device, unsigned die, QvSmlPmbusUnit rail, unsigned millivolts);
    virtual QvSmlReturn GetPowerState(IQvDevice& device, QvSmlPowerState* state);
    virtual QvSmlReturn GetDiePowerState(IQvDevice& device, unsigned die, QvSmlPowerState* state);
    virtual QvSmlReturn SetMgcgPowerState(IQvDevice& device, QvSmlMgcgIp ip, int state);
    virtual QvSmlReturn SetDieMgcgPowerState(IQvDevice& device, unsigned die, QvSmlMgcgIp ip, int state);
    virtual QvSmlReturn GetPd(IQvDevice& device, QvSmlPdOpt* option, unsigned* value);
    virtual QvSmlReturn GetDiePd(IQvDevice& device, unsigned die, QvSmlPdOpt* option, unsigned* value);
    virtual QvSmlReturn GetDrm(IQvDevice& device, QvSmlDrm* drm);
    virtual QvSmlReturn GetDieDrm(IQvDevice& device, unsigned die, QvSmlDrm* drm);
    virtual QvSmlReturn GetRavs(IQvDevice& device, QvSmlRavsOpt* option, QvSmlRavs* ravs);
    virtual QvSmlReturn GetDieRavs(IQvDevice& device, unsigned die, QvSmlRavsOpt* option, QvSmlRavs* ravs);
    virtual QvSmlReturn GetPmbusElectricInfo(IQvDevice& device, QvSmlPmbusElectricInfo* info);
    virtual QvSmlReturn GetDiePmbusElectricInfo(IQvDevice& device, unsigned die, QvSmlPmbusElectricInfo* info);
    // Brand 1 boards.
    virtual QvSmlReturn GetBoardElectricInfo(IQvDevice& device, QvSmlBoardElectricInfo* info);
    // Brand 2 and 4 boards.
    virtual QvSmlReturn GetBoardElectricInfo(IQvDevice& device, QvSmlBoardElectricInfo_C* info);
    virtual QvSmlReturn SetPciPowerState(IQvDevice& device, QvSmlPciPowerSwitchState state);
    virtual QvSmlReturn GetDpmByUsageToggle(IQvDevice& device, QvSmlDpmByUsageToggle* toggle);
    virtual QvSmlReturn GetDieDpmByUsageToggle(IQvDevice& device, unsigned die, QvSmlDpmByUsageToggle* toggle);
    virtual QvSmlReturn SetDpmByUsageToggle(IQvDevice& device, QvSmlDpmIp ip, unsigned state);
    virtual QvSmlReturn SetDieDpmByUsageToggle(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned state);
    virtual QvSmlReturn GetDpmFeature(IQvDevice& device, QvSmlDpmFeature* feature);
    virtual QvSmlReturn GetDieDpmFeature(IQvDevice& device, unsigned die, QvSmlDpmFeature* feature);
    virtual QvSmlReturn SetDpmFeature(IQvDevice& device, QvSmlDpmFeatureType type, QvSmlDpmIp ip,
                                      QvSmlDpmFeatureState state);
    virtual QvSmlReturn SetDieDpmFeature(IQvDevice& device, unsigned die, QvSmlDpmFeatureType type, QvSmlDpmIp ip,
                                         QvSmlDpmFeatureState state);
    virtual QvSmlReturn GetVoltageMarginInfo(IQvDevice& device, QvSmlVoltageMarginInfo* info);
    virtual QvSmlReturn GetDieVoltageMarginInfo(IQvDevice& device, unsigned die, QvSmlVoltageMarginInfo* info);
    virtual QvSmlReturn SetVoltageMarginStatus(IQvDevice& device, QvSmlDpmIp ip, unsigned flag);
    virtual QvSmlReturn SetDieVoltageMarginStatus(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned flag);
    virtual QvSmlReturn SetVoltageMarginValue(IQvDevice& device, QvSmlDpmIp ip, unsigned value);
    virtual QvSmlReturn SetDieVoltageMarginValue(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned value);
    // 1 only when every die reports a non-zero mode (a one-die device: its mode).
    virtual QvSmlReturn GetPersistentMode(IQvDevice& device, unsigned* mode);
    virtual QvSmlReturn GetDiePersistentMode(IQvDevice& device, unsigned die, unsigned* mode);
    // Every die in turn, stopping at the first failure.
    virtual QvSmlReturn SetPersistentMode(IQvDevice& device, unsigned mode);
    virtual QvSmlReturn SetDiePersistentMode(IQvDevice& device, unsigned die, unsigned mode);
    virtual QvSmlReturn SetBoardPowerRange(IQvDevice& device, QvSmlBoardPowerLimitType type, unsigned value);

    // 9 unless the voltage (mV) is in the rail's range; a rail above 4 takes only 0.
    static QvSmlReturn CheckPmbusVoltage(QvSmlPmbusUnit rail, unsigned millivolts);
    // The six rails of one PMBus readout (-1 where none); 3 for a VF or a text without keys.
    QvSmlReturn GetPmbusInfo(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, QvSmlPmbus* rails);
    // The chip family's MGCG names and PMBus rail names.
    const std::map<QvSmlMgcgIp, std::string>& MgcgTable(const IQvDevice& device) const;
    const std::map<QvSmlPmbusUnit, std::string>& PmbusRailTable(const IQvDevice& device) const;

private:
    std::map<QvSmlMgcgIp, std::string> m_mgcgBrandOne;
    std::map<QvSmlMgcgIp, std::string> m_mgcgDefault;
    std::map<QvSmlMgcgIp, std::string> m_mgcgP190R410;
    std::map<QvSmlMgcgIp, std::string> m_mgcgR410u;
    std::map<QvSmlPmbusUnit, std::string> m_pmbusR410Series;
    std::map<QvSmlPmbusUnit, std::string> m_pmbusDefault;
};

}  // namespace qvsml
