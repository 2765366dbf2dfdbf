#pragma once
// A scripted stand-in for the library calls of the power and temperature
// modules: each reading is what the test put into its maps (a missing entry
// reads as the zero value), each code what it put into `codes` under the
// call's name and device (and die). Clears and toggles are recorded.

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tool/run/sml_calls.h"
#include "validation/records/device_info.h"

namespace qvtest {

// Devices of the given ids and die counts.
inline std::set<qvdiag::QvDiagDeviceInfo> Devices(std::initializer_list<std::pair<int, unsigned>> devices) {
    std::set<qvdiag::QvDiagDeviceInfo> set;
    for (auto [id, dies] : devices) set.insert({id, dies, id});
    return set;
}

class QvFakeSmlCalls : public qvdiag::QvDiagSmlCalls {
public:
    using Die = std::pair<unsigned, unsigned>;  // device id, die
    using Counter = std::tuple<unsigned, unsigned, int>;

    // Failing calls: name ("GetBoardPowerLimit", "GetDieCounter", ...) and
    // device id and die (die 0 for device calls), plus the counter type for
    // the counter calls (-1 otherwise).
    std::map<std::tuple<std::string, unsigned, unsigned, int>, QvSmlReturn> codes;
    std::map<unsigned, unsigned> limits;  // milliwatts
    std::map<unsigned, std::string> names;
    std::map<unsigned, std::vector<unsigned>> waysPower;  // milliwatts per way
    std::map<Counter, unsigned long> counters;
    std::map<Die, int> usage;
    std::map<Die, int> maxXcore, curXcore;
    std::map<Die, std::vector<std::pair<unsigned, unsigned>>> xcoreClocks;  // (MHz, status)
    std::map<Die, unsigned long long> throttle;
    std::map<Die, int> hotspot;  // a die without an entry leaves its fields as preset
    std::map<Die, unsigned> dpmXcoreCount;
    std::vector<std::string> log;  // "Clear 0 1 2", "Toggle 0 1 0"

    QvSmlReturn Code(const std::string& name, unsigned id, unsigned die = 0, int type = -1) const {
        auto it = codes.find({name, id, die, type});
        return it == codes.end() ? QV_SML_SUCCESS : it->second;
    }

    QvSmlReturn GetDeviceInfo(unsigned id, QvSmlDeviceInfo* info) override {
        std::strncpy(info->name, names[id].c_str(), sizeof info->name - 1);
        return Code("GetDeviceInfo", id);
    }
    QvSmlReturn GetBoardPowerLimit(unsigned id, unsigned* limit) override {
        if (!limits.count(id)) return QV_SML_NOT_SUPPORTED;
        *limit = limits[id];
        return Code("GetBoardPowerLimit", id);
    }
    QvSmlReturn GetBoardPowerInfo(unsigned id, unsigned* count, QvSmlBoardWayElectricInfo* ways) override {
        const std::vector<unsigned>& power = waysPower[id];
        if (power.size() > *count) {
            *count = static_cast<unsigned>(power.size());
            return QV_SML_INPUT_TOO_SMALL;
        }
        *count = static_cast<unsigned>(power.size());
        for (size_t i = 0; i < power.size(); ++i) ways[i] = {12000, power[i] / 12, power[i]};
        return Code("GetBoardPowerInfo", id);
    }
    QvSmlReturn ClearDieCounter(unsigned id, unsigned die, QvSmlCounterType type) override {
        log.push_back("Clear " + std::to_string(id) + " " + std::to_string(die) + " " + std::to_string(type));
        return Code("ClearDieCounter", id, die, type);
    }
    QvSmlReturn GetDieCounter(unsigned id, unsigned die, QvSmlCounterType type, unsigned long* value) override {
        *value = counters[{id, die, type}];
        return Code("GetDieCounter", id, die, type);
    }
    QvSmlReturn GetDieIpUsage(unsigned id, unsigned die, QvSmlUsageIp, int* value) override {
        *value = usage[{id, die}];
        return Code("GetDieIpUsage", id, die);
    }
    QvSmlReturn GetDieAllDpmMaxPerfLevel(unsigned id, unsigned die, QvSmlDpmPerfLevel* levels) override {
        levels->xcore = maxXcore[{id, die}];
        return Code("GetDieAllDpmMaxPerfLevel", id, die);
    }
    QvSmlReturn GetCurrentDieDpmPerfLevel(unsigned id, unsigned die, QvSmlDpmPerfLevel* levels) override {
        levels->xcore = curXcore[{id, die}];
        return Code("GetCurrentDieDpmPerfLevel", id, die);
    }
    QvSmlReturn GetDieRealClocksFreq(unsigned id, unsigned die, QvSmlClocksFreqForAll* frequencies,
                                     QvSmlClockStatusForAll* status) override {
        const auto& clocks = xcoreClocks[{id, die}];
        frequencies->xcore.count = static_cast<unsigned>(clocks.size());
        status->xcore.count = static_cast<unsigned>(clocks.size());
        for (size_t i = 0; i < clocks.size() && i < QV_SML_MAX_CLOCK_VALUES; ++i) {
            frequencies->xcore.values[i] = clocks[i].first;
            status->xcore.values[i] = clocks[i].second;
        }
        return Code("GetDieRealClocksFreq", id, die);
    }
    QvSmlReturn SetDieDidtCounterToggle(unsigned id, unsigned die, unsigned on) override {
        log.push_back("Toggle " + std::to_string(id) + " " + std::to_string(die) + " " + std::to_string(on));
        return Code("SetDieDidtCounterToggle", id, die);
    }
    QvSmlReturn GetDieDpmCounter(unsigned id, unsigned die, QvSmlDpmCounterForAll* counters) override {
        if (QvSmlReturn code = Code("GetDieDpmCounter", id, die)) return code;
        counters->xcore.count = dpmXcoreCount[{id, die}];
        counters->xcore.counters[0] = 99;
        return QV_SML_SUCCESS;
    }
    QvSmlReturn GetDieCurrentClocksThrottleReason(unsigned id, unsigned die, unsigned long long* reasons) override {
        *reasons = throttle[{id, die}];
        return Code("GetDieCurrentClocksThrottleReason", id, die);
    }
    QvSmlReturn GetDieTemperature(unsigned id, unsigned die, QvSmlTemperature* temperature) override {
        auto it = hotspot.find({id, die});
        if (it != hotspot.end()) temperature->hotspot = it->second;
        return Code("GetDieTemperature", id, die);
    }
};

}  // namespace qvtest
