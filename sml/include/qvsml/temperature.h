/* qvsml/temperature.h: temperatures (hundredths of a degree Celsius). */
#ifndef QVSML_TEMPERATURE_H
#define QVSML_TEMPERATURE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marks a temperature the die does not report. */
#define QV_SML_TEMPERATURE_NOT_REPORTED 0xFFFF

/* Temperatures of one die in hundredths of a degree Celsius. A query that
 * succeeds writes every field: 0xFFFF where the die reports no temperature,
 * and 0 for the hottest sensor's index when it reports no sensor. */
typedef struct QvSmlTemperature {
    int hotspot;
    int hotLimit;
    int soc;
    int core;
    int emcRemote;
    int memory; /* the larger of mc0 and mc1 */
    int mc0;
    int mc1;
    int hottestSensor; /* an index, not a temperature */
    int localSensor1;
    int localSensor2;
    int remoteSensor1;
    int remoteSensor2;
} QvSmlTemperature;

/* Sensor kind of a single temperature reading; other values are refused (9). */
typedef enum QvSmlTemperatureSensors {
    QV_SML_TEMPERATURE_SENSOR_HOTSPOT = 0,
    QV_SML_TEMPERATURE_SENSOR_HOTLIMIT = 1,
    QV_SML_TEMPERATURE_SENSOR_SOC = 2,
    QV_SML_TEMPERATURE_SENSOR_CORE = 3,
    QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL1 = 12, /* "emclocal", else "tmp435_u1_local" */
    QV_SML_TEMPERATURE_SENSOR_EMC_REMOTE = 13,
    QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL2 = 14, /* "sgm452", else "tmp435_u2_local" */
    QV_SML_TEMPERATURE_SENSOR_HBM = 15,
    QV_SML_TEMPERATURE_SENSORS_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_TEMPERATURE_SENSORS_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlTemperatureSensors;

#define QV_SML_MAX_TEMPERATURE_SENSORS 35
#define QV_SML_MAX_SENSOR_READINGS 16

/* One line of the per-sensor table: readings (0xFFFF where absent) and the
 * number of valid readings (the position of the first 0xFFFF, or 16). */
typedef struct QvSmlTemperatureSensor {
    int readings[QV_SML_MAX_SENSOR_READINGS];
    int count;
} QvSmlTemperatureSensor;

typedef struct QvSmlTemperatureSensorForAll {
    QvSmlTemperatureSensor sensors[QV_SML_MAX_TEMPERATURE_SENSORS];
    int count; /* records filled */
} QvSmlTemperatureSensorForAll;

QVSML_CHECK_SIZE(QvSmlTemperature, 52);
QVSML_CHECK_OFFSET(QvSmlTemperature, hottestSensor, 32);
QVSML_CHECK_OFFSET(QvSmlTemperature, remoteSensor2, 48);
QVSML_CHECK_SIZE(QvSmlTemperatureSensors, 4);
QVSML_CHECK_SIZE(QvSmlTemperatureSensor, 68);
QVSML_CHECK_SIZE(QvSmlTemperatureSensorForAll, 2384);
QVSML_CHECK_OFFSET(QvSmlTemperatureSensorForAll, count, 2380);

/* One sensor kind of die 0; for the hot spot, the hottest die. */
QvSmlReturn qvSmlGetTemperatureInfo(unsigned int id, QvSmlTemperatureSensors sensor, int* temperature);
QvSmlReturn qvSmlGetDieTemperatureInfo(unsigned int id, unsigned int die, QvSmlTemperatureSensors sensor,
                                       int* temperature);
/* The temperatures of one die; fields the die does not report read 0xFFFF. */
QvSmlReturn qvSmlGetDieTemperature(unsigned int id, unsigned int die, QvSmlTemperature* temperature);
QvSmlReturn qvSmlGetDieTemperatureSensor(unsigned int id, unsigned int die, QvSmlTemperatureSensorForAll* sensors);
/* Every die merged: the highest reported value per field. */
QvSmlReturn qvSmlGetTemperature(unsigned int id, QvSmlTemperature* temperature);
QvSmlReturn qvSmlGetTemperatureSensor(unsigned int id, QvSmlTemperatureSensorForAll* sensors);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_TEMPERATURE_H */
