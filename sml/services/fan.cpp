/*
 * Reads and sets the board fan through die 0's fan-control driver data. Both calls serve only
 * devices that are not virtual functions and that IsBrandTwoOrFour accepts; anything else gets
 * QV_SML_NOT_SUPPORTED. Reading parses key-first values and matches each key by substring. Setting
 * writes the duty as decimal text.
 */
#include "sml/services/fan.h"

#include <string>
#include <string_view>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/identity.h"
#include "sml/core/key_value_text.h"

namespace qvsml {

namespace {

constexpr std::string_view c_fanSpeedKey = "fan_rpm";
constexpr std::string_view c_fanPwmKey = "fan_pwm";
// The fan readout answers with the speed and the duty: two keys.
constexpr unsigned c_fanKeys = 2;

bool HasDriverFan(const IQvDevice& device) { return !device.IsVf() && IsBrandTwoOrFour(device.GetDeviceBrand()); }

}  // namespace

QvSmlReturn QvFan::GetFanSpeedInfo(IQvDevice& device, unsigned* rpm, unsigned* pwm) {
    if (!HasDriverFan(device)) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, 0, SELVO_SMI_FAN_CTRL, [&](std::string_view text) {
        std::vector<QvKeyFirst<int>> entries;
        const QvSmlReturn ret = ParseKeyFirstValues(text, entries);
        if (ret != QV_SML_SUCCESS) return ret;
        unsigned found = 0;
        for (const auto& entry : entries) {
            // The value is taken over all entries carrying this key, through FirstOfLastLine, not
            // from this entry alone.
            const unsigned value = static_cast<unsigned>(FirstOfLastLine(entries, entry.key));
            // This is a substring match, so a key such as "fan_rpm0" also counts. Every matching
            // entry is counted, so two speed entries plus one duty entry make 3 and the result is
            // QV_SML_NOT_SUPPORTED.
            if (entry.key.find(c_fanSpeedKey) != std::string_view::npos) {
                *rpm = value;
            } else if (entry.key.find(c_fanPwmKey) != std::string_view::npos) {
                *pwm = value;
            } else {
                continue;
            }
            ++found;
        }
        return found == c_fanKeys ? QV_SML_SUCCESS : QV_SML_NOT_SUPPORTED;
    });
}

QvSmlReturn QvFan::SetFanPwm(IQvDevice& device, unsigned pwm) {
    if (!HasDriverFan(device)) return QV_SML_NOT_SUPPORTED;
    // The duty is written as plain decimal, so 128 becomes "128".
    return device.SetDriverData(0, SELVO_SMI_FAN_CTRL, std::to_string(pwm));
}

}  // namespace qvsml
