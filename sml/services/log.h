#pragma once
// QvLog: the log levels of the firmware's processors (IPs) through the driver's
// "loglevel" interface (read: "SMP0: INFO" lines; set: "smp0 INFO") and the
// states of the firmware's log modules through the die's "logmodule" file.
//
// Which IPs and modules a device has depends on its family: brand 1, the R410
// series (brand 2 or 4), or the other devices of brand 2 or 4; any other
// brand has none. Every per-die operation refuses a virtual function (3).

#include <map>
#include <string>
#include <string_view>

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvLog {
public:
    virtual ~QvLog() = default;

    virtual QvSmlReturn GetFwLoglevel(IQvDevice& device, QvSmlFwLoglevel* levels);
    virtual QvSmlReturn GetFwLoglevel_v2(IQvDevice& device, QvSmlFwLoglevel_v2* levels);
    virtual QvSmlReturn GetDieFwLoglevel(IQvDevice& device, unsigned die, QvSmlFwLoglevel* levels);
    virtual QvSmlReturn GetDieFwLoglevel_v2(IQvDevice& device, unsigned die, QvSmlFwLoglevel_v2* levels);
    // Every die; the last non-zero code.
    virtual QvSmlReturn SetFwLoglevel(IQvDevice& device, QvSmlFwIpName ip, QvSmlLoglevel level);
    // 3 for an IP outside the device's table, 9 for an unknown level; the IP
    // "all" sets each IP the die reports and stops at the first failing write.
    virtual QvSmlReturn SetDieFwLoglevel(IQvDevice& device, unsigned die, QvSmlFwIpName ip, QvSmlLoglevel level);
    virtual QvSmlReturn GetFwIpLoglevel(IQvDevice& device, QvSmlFwIpName ip, QvSmlLoglevel* level);
    // 9 for an IP the die does not report.
    virtual QvSmlReturn GetDieFwIpLoglevel(IQvDevice& device, unsigned die, QvSmlFwIpName ip, QvSmlLoglevel* level);
    virtual QvSmlReturn GetLogModuleState(IQvDevice& device, QvSmlLogModuleState* state);
    virtual QvSmlReturn GetDieLogModuleState(IQvDevice& device, unsigned die, QvSmlLogModuleState* state);
    // Die 0 only.
    virtual QvSmlReturn SetLogModuleState(IQvDevice& device, QvSmlLogModuleIp module, long value);
    // 3 for a module outside the device's table, 9 for a value above 0xFFFFFFF.
    virtual QvSmlReturn SetDieLogModuleState(IQvDevice& device, unsigned die, QvSmlLogModuleIp module, long value);

    // The level word after a line's first colon (the whole line without one),
    // trimmed; 7 for a word no table knows.
    static QvSmlLoglevel GetSingleIpLoglevel(std::string_view line);

    static const std::map<QvSmlLogModuleIp, std::string> s_logModuleIpMap;
    static const std::map<QvSmlLogModuleIp, std::string> s_logModuleIpMap_R310;
    static const std::map<QvSmlLogModuleIp, std::string> s_logModuleIpMap_R410;

private:
    QvSmlReturn SetSingleIpLogLevel(IQvDevice& device, unsigned die, const std::string& ipName,
                                    const std::string& levelWord);
};

}  // namespace qvsml
