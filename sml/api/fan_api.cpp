// C API: the board fan's speed and PWM duty (die 0).

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/fan.h"

using qvsml::QvFan;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Both functions look the board up by id and call the fan service. The read checks its two output
// pointers first, while the PWM setter passes pwm through unchecked and leaves its range to the
// service.
QvSmlReturn qvSmlGetFanSpeedInfo(unsigned int id, unsigned int* rpm, unsigned int* pwm) {
    return Shielded([&] {
        if (!rpm || !pwm) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvFan>()->GetFanSpeedInfo(*dev, rpm, pwm);
    });
}

QvSmlReturn qvSmlSetFanPwm(unsigned int id, unsigned int pwm) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvFan>()->SetFanPwm(*dev, pwm);
    });
}
