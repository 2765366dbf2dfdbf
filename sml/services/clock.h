#pragma once
// QvClock: clock readings of a die's IP blocks ("showclocks"), the real clocks
// with their status values (read back after the command "4"), the clocks of
// one IP, the spread-spectrum settings of the clock generators and the mask of
// reasons why the die's clocks are held down.
//
// The setting side (clock_setting.cpp): a clock IP or one of its DIDs (clock
// divider instances) set to a target frequency by choosing a VCO and dividers
// from the frequency table of the chip family, the work modes of the R410
// series and the clock-debug counter of a DID.
//
// Frequencies are in MHz. On devices whose PCI vendor id is not 0x9999 the
// reported frequencies are raised by (vendor id mod 10) + 5 MHz.

#include <map>
#include <string>

#include "qvsml/clock.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// The name the driver uses for each clock IP.
inline const std::map<QvSmlClockIp, std::string> s_clockIpMap = {
    {QV_SML_CLOCK_IP_CSC, "csc"},   {QV_SML_CLOCK_IP_DLA, "dla"},   {QV_SML_CLOCK_IP_MC, "mc"},
    {QV_SML_CLOCK_IP_MC0, "mc0"},   {QV_SML_CLOCK_IP_MC1, "mc1"},   {QV_SML_CLOCK_IP_VPUE, "vpue"},
    {QV_SML_CLOCK_IP_VPUD, "vpud"}, {QV_SML_CLOCK_IP_SOC, "soc"},   {QV_SML_CLOCK_IP_DNOC, "dnoc"},
    {QV_SML_CLOCK_IP_GPU, "gpu"},   {QV_SML_CLOCK_IP_CCX, "ccx"},   {QV_SML_CLOCK_IP_XCORE, "xcore"},
    {QV_SML_CLOCK_IP_XPU, "xpu"},
};

// The clock generators with spread spectrum.
inline const std::map<QvSmlClockSsIp, std::string> s_clockSsIpMap = {
    {QV_SML_CLOCK_SS_IP_CSC, "csc"},   {QV_SML_CLOCK_SS_IP_XCORE, "xcore"}, {QV_SML_CLOCK_SS_IP_VPUE, "vpue"},
    {QV_SML_CLOCK_SS_IP_VPUD, "vpud"}, {QV_SML_CLOCK_SS_IP_SOC, "soc"},     {QV_SML_CLOCK_SS_IP_DNOC, "dnoc"},
};

class QvClock {
public:
    virtual ~QvClock() = default;

    // One IP's frequencies of die 0 / of one die: *count in: room in values;
    // out: the number of values (10 when the room is short). 3 on a VF.
    virtual QvSmlReturn GetIpClocksFreq(IQvDevice& device, QvSmlClockIp ip, unsigned* count, unsigned* values);
    virtual QvSmlReturn GetClocksFreq(IQvDevice& device, QvSmlClocksFreqForAll* frequencies);
    virtual QvSmlReturn GetDieClocksFreq(IQvDevice& device, unsigned die, QvSmlClocksFreqForAll* frequencies);
    virtual QvSmlReturn GetDieIpClocksFreq(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned* count,
                                           unsigned* values);
    // Frequencies and status values from one read after the command "4".
    virtual QvSmlReturn GetRealClocksFreq(IQvDevice& device, QvSmlClocksFreqForAll* frequencies,
                                          QvSmlClockStatusForAll* status);
    virtual QvSmlReturn GetDieRealClocksFreq(IQvDevice& device, unsigned die, QvSmlClocksFreqForAll* frequencies,
                                             QvSmlClockStatusForAll* status);
    virtual QvSmlReturn GetClockSsMode(IQvDevice& device, QvSmlClockSsMode* mode);
    virtual QvSmlReturn GetDieClockSsMode(IQvDevice& device, unsigned die, QvSmlClockSsMode* mode);
    virtual QvSmlReturn SetClockSsMode(IQvDevice& device, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings);
    virtual QvSmlReturn SetDieClockSsMode(IQvDevice& device, unsigned die, QvSmlClockSsIp ip,
                                          QvSmlSpreadSpectrum settings);
    virtual QvSmlReturn DisableClockSsMode(IQvDevice& device, QvSmlClockSsIp ip);
    virtual QvSmlReturn DisableDieClockSsMode(IQvDevice& device, unsigned die, QvSmlClockSsIp ip);
    // The masks of every die ORed; the first failing die ends the loop.
    virtual QvSmlReturn GetCurrentClocksThrottleReason(IQvDevice& device, unsigned long long* reasons);
    virtual QvSmlReturn GetDieCurrentClocksThrottleReason(IQvDevice& device, unsigned die,
                                                          unsigned long long* reasons);

    // A clock as a whole set to the target (MHz); *reached written on success.
    // 9 for an IP the chip family has no DIDs for. A target of 0 is searched
    // like any other (the table's lowest frequency is chosen). A missing
    // "showclocks" is 4.
    virtual QvSmlReturn SetClockIp(IQvDevice& device, QvSmlClockIp ip, unsigned target, unsigned* reached);
    virtual QvSmlReturn SetDieClockIp(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned target,
                                      unsigned* reached);
    // One DID set to the target: *vco (MHz) written once the request has run,
    // *reached on success; 19 when the DID's VCO would change and no divider of
    // its current VCO gives the target.
    virtual QvSmlReturn SetClockDid(IQvDevice& device, QvSmlClockIp ip, unsigned did, unsigned target,
                                    unsigned* reached, unsigned* vco);
    virtual QvSmlReturn SetDieClockDid(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned did,
                                       unsigned target, unsigned* reached, unsigned* vco);
    // The DID's clock-debug counter: enabled, read after two seconds, disabled.
    virtual QvSmlReturn StartClockDebugLocal(IQvDevice& device, QvSmlClockIp ip, unsigned did, unsigned* value);
    virtual QvSmlReturn StartDieClockDebugLocal(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned did,
                                                unsigned* value);

    // Work modes and VCO paths (always those of die 0); 3 unless an R410-series
    // chip that is not a virtual function.
    QvSmlReturn GetWorkModeAll(IQvDevice& device, QvSmlClockWorkModeAll* modes);
    QvSmlReturn SetWorkMode(IQvDevice& device, QvSmlClockIp ip, int workMode, int vcoPath);

protected:
    // The counting time of the clock-debug counter (two seconds).
    virtual void WaitForClockDebug() const;
};

}  // namespace qvsml
