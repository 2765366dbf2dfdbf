/* qvsml/fan.h: the board fan's speed and PWM duty. */
#ifndef QVSML_FAN_H
#define QVSML_FAN_H

#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Brands 2 and 4 only (else 3); rpm in revolutions per minute. */
QvSmlReturn qvSmlGetFanSpeedInfo(unsigned int id, unsigned int* rpm, unsigned int* pwm);
QvSmlReturn qvSmlSetFanPwm(unsigned int id, unsigned int pwm);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_FAN_H */
