#pragma once
// QvFan: the board fan's speed and PWM duty, on the boards whose driver
// controls the fan (brands 2 and 4). Always die 0.

#include "qvsml/fan.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvFan {
public:
    virtual ~QvFan() = default;

    // Both keys "fan_rpm" and "fan_pwm" (exactly two matching keys), else 3;
    // the values found stay written.
    virtual QvSmlReturn GetFanSpeedInfo(IQvDevice& device, unsigned* rpm, unsigned* pwm);
    virtual QvSmlReturn SetFanPwm(IQvDevice& device, unsigned pwm);
};

}  // namespace qvsml
