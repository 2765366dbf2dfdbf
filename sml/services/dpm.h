#pragma once
// QvDpm: the dynamic power-management (DPM) levels of a die's IP blocks (the
// current level, the highest allowed level and their settings), the per-level
// residency counters, the clock and voltage tables of the levels, the DPM
// parameters and interval, and the driver's DPM table control (die 0).
//
// A level is a zero-based index; the driver's "dpmcount" text gives counts, so
// the highest level is the count minus 1 and setting it writes the level plus 1.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvsml/dpm.h"
#include "sml/core/device_interface.h"
#include "sml/core/text_scan.h"

namespace qvsml {

// The IP names written into driver commands (shared by the power, DPM and
// internal power services). The group IP has the empty name; DIDT has none.
inline const std::map<QvSmlDpmIp, std::string> s_dpmIpMap = {
    {QV_SML_DPM_IP_DLA, "dla"},     {QV_SML_DPM_IP_XCORE, "xcore"},       {QV_SML_DPM_IP_MC, "mc"},
    {QV_SML_DPM_IP_SOC, "soc"},     {QV_SML_DPM_IP_DNOC, "dnoc"},         {QV_SML_DPM_IP_VPUE, "vpue"},
    {QV_SML_DPM_IP_VPUD, "vpud"},   {QV_SML_DPM_IP_HBM, "hbm"},           {QV_SML_DPM_IP_G2D, "g2d"},
    {QV_SML_DPM_IP_HBMPOWER, "hbmpower"}, {QV_SML_DPM_IP_CCX, "ccx"},    {QV_SML_DPM_IP_GROUP, ""},
    {QV_SML_DPM_IP_DMA, "dma"},     {QV_SML_DPM_IP_CSC, "csc"},           {QV_SML_DPM_IP_ETH, "eth"},
};

// The only IPs whose level a brand 1 device sets: mc and the group level.
inline const std::set<QvSmlDpmIp> c_setDpmAllowedIp = {QV_SML_DPM_IP_MC, QV_SML_DPM_IP_GROUP};

class QvDpm {
public:
    virtual ~QvDpm() = default;

    // Clock (MHz) or voltage of every level of every IP; die 0 / one die.
    virtual QvSmlReturn GetDpmClockInfo(IQvDevice& device, QvSmlDpmForAll* clocks);
    virtual QvSmlReturn GetDieDpmClockInfo(IQvDevice& device, unsigned die, QvSmlDpmForAll* clocks);
    // One IP's level clocks; *count in: room in values; out: levels (10 when short).
    virtual QvSmlReturn GetDpmIpClockInfo(IQvDevice& device, QvSmlDpmIp ip, unsigned* values, unsigned* count);
    virtual QvSmlReturn GetDieDpmIpClockInfo(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* values,
                                             unsigned* count);
    virtual QvSmlReturn GetDpmVddInfo(IQvDevice& device, QvSmlDpmForAll* voltages);
    virtual QvSmlReturn GetDieDpmVddInfo(IQvDevice& device, unsigned die, QvSmlDpmForAll* voltages);
    virtual QvSmlReturn GetDpmIpVddInfo(IQvDevice& device, QvSmlDpmIp ip, unsigned* values, unsigned* count);
    virtual QvSmlReturn GetDieDpmIpVddInfo(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* values,
                                           unsigned* count);
    // Current level of every IP (-1 for an IP without a line).
    virtual QvSmlReturn GetDpmCurPerfLevel(IQvDevice& device, QvSmlDpmPerfLevel* levels);
    virtual QvSmlReturn GetDieDpmCurPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmPerfLevel* levels);
    virtual QvSmlReturn GetCurrentDpmIpPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned* level);
    virtual QvSmlReturn GetCurrentDieDpmIpPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* level);
    virtual QvSmlReturn SetDpmPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned level);
    virtual QvSmlReturn SetDieDpmPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned level);
    // Highest level of xcore, mc, soc, dnoc, vpue, vpud and ccx.
    virtual QvSmlReturn GetDpmMaxPerfLevel(IQvDevice& device, QvSmlQvrDpmPerfLevel* levels);
    virtual QvSmlReturn GetDieDpmMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlQvrDpmPerfLevel* levels);
    virtual QvSmlReturn GetDpmIpMaxPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned* level);
    virtual QvSmlReturn GetDieDpmIpMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* level);
    // Highest level of every IP (-1 for an IP without a line or with count 0).
    virtual QvSmlReturn GetAllDpmMaxPerfLevel(IQvDevice& device, QvSmlDpmPerfLevel* levels);
    virtual QvSmlReturn GetDieAllDpmMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmPerfLevel* levels);
    virtual QvSmlReturn SetDpmMaxPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned level);
    virtual QvSmlReturn SetDieDpmMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned level);
    // R380 chips only: the highest xcore level, every die / one die.
    virtual QvSmlReturn SetR380XcoreMaxPerfLevel(IQvDevice& device, unsigned level);
    virtual QvSmlReturn SetR380DieXcoreMaxPerfLevel(IQvDevice& device, unsigned die, unsigned level);
    // Sets the IP's level on die 0 to 0, 1, 2 and 3 in turn; always 0.
    virtual QvSmlReturn SetDpmPerfLevelRotation(IQvDevice& device, QvSmlDpmIp ip);
    virtual QvSmlReturn GetDpmInterval(IQvDevice& device, QvSmlDpmInterval* interval);
    virtual QvSmlReturn GetDieDpmInterval(IQvDevice& device, unsigned die, QvSmlDpmInterval* interval);
    virtual QvSmlReturn SetDpmInterval(IQvDevice& device, QvSmlDpmIp ip, unsigned short interval);
    virtual QvSmlReturn SetDieDpmInterval(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned short interval);
    // Per-level residency counters of xcore, mc, soc, dnoc, vpue, vpud and ccx.
    virtual QvSmlReturn GetDpmCounter(IQvDevice& device, QvSmlDpmCounterForAll* counters);
    virtual QvSmlReturn GetDieDpmCounter(IQvDevice& device, unsigned die, QvSmlDpmCounterForAll* counters);
    virtual QvSmlReturn ClearDpmCounter(IQvDevice& device, QvSmlDpmIp ip);
    virtual QvSmlReturn ClearDieDpmCounter(IQvDevice& device, unsigned die, QvSmlDpmIp ip);
    // DPM table control of die 0.
    virtual QvSmlReturn GetDpmMaxLevel(IQvDevice& device, QvSmlDpmMaxForAll* max);
    virtual QvSmlReturn SetDpmMaxLevel(IQvDevice& device, QvSmlDpmIp ip, int row, int value);
    virtual QvSmlReturn GetDpmBackup(IQvDevice& device, QvSmlDpmInfoForAll* tables);
    virtual QvSmlReturn SetDpmBackup(IQvDevice& device, QvSmlDpmIp ip, int level, int value1, int value2,
                                     int value3);
    virtual QvSmlReturn GetDpmCurrent(IQvDevice& device, QvSmlDpmInfoForAll* tables);
    virtual QvSmlReturn GetDpmHide(IQvDevice& device, QvSmlDpmInfoForAll* tables);
    virtual QvSmlReturn SetDpmHide(IQvDevice& device, QvSmlDpmIp ip, int level, int value1, int value2, int value3);
    virtual QvSmlReturn SetDpmHideAction(IQvDevice& device, int action);
    virtual QvSmlReturn GetDpmParam(IQvDevice& device, QvSmlDpmParam* param);
    virtual QvSmlReturn GetDieDpmParam(IQvDevice& device, unsigned die, QvSmlDpmParam* param);

    // Control words of the driver's DPM table control.
    enum QvSmlDpmTableCtrl : int {
        QV_DPM_TABLE_READ_MAX = 0,
        QV_DPM_TABLE_READ_BACKUP = 1,
        QV_DPM_TABLE_WRITE_BACKUP = 2,
        QV_DPM_TABLE_READ_CURRENT = 3,
        QV_DPM_TABLE_HIDE_ACTION0 = 4,
        QV_DPM_TABLE_READ_HIDE = 5,
        QV_DPM_TABLE_WRITE_HIDE = 6,
        QV_DPM_TABLE_HIDE_ACTION1 = 7,
        QV_DPM_TABLE_WRITE_MAX = 8,
    };

    // Both level tables of a die (clocks with the vendor offset, or voltages).
    QvSmlReturn GetDieDpmClockOrVdd(IQvDevice& device, unsigned die, bool clocks, QvSmlDpmForAll* tables);
    // One IP's values of a level table.
    QvSmlReturn GetDpmIpInfo(IQvDevice& device, unsigned die, bool clocks, QvSmlDpmIp ip, unsigned* values,
                             unsigned* count);
    // True when the device's frequencies carry the vendor offset.
    static bool CheckAddVendorFreq(const IQvDevice& device);
    // (vendor id mod 10) + 5 MHz added to the first `count` values.
    static void AddVendorFreq(const IQvDevice& device, unsigned* values, unsigned count);
    QvSmlReturn GetDpmInfo(IQvDevice& device, QvSmlDpmTableCtrl word, QvSmlDpmInfoForAll* tables);
    QvSmlReturn GetDpmInfoForIp(QvLines& text, QvSmlDpmInfo* table, int entries);
    QvSmlReturn SetDpmInfo(IQvDevice& device, QvSmlDpmTableCtrl word, QvSmlDpmIp ip, int level, int value1,
                           int value2, int value3);
    QvSmlReturn GetDpmTableMaxLevel(IQvDevice& device, QvSmlDpmMaxForAll* max);

    // The IP names searched in the driver's texts.
    static const std::map<QvSmlDpmIp, std::string> c_dpmIpNameMap;
    // Settable level counts per chip family: R410 and P190, R410U, every other chip.
    static const std::map<QvSmlDpmIp, unsigned> c_setQvr410DpmIpMap;
    static const std::map<QvSmlDpmIp, unsigned> c_setQvr410uDpmIpMap;
    static const std::map<QvSmlDpmIp, unsigned> c_setQvr310DpmIpMap;
};

}  // namespace qvsml
