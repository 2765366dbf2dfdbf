/*
 * qvsml.h: the public C interface of the GPU system-management library.
 *
 * Compiles as C99 and as C++. Every function has C linkage and returns a
 * QvSmlReturn code unless its comment says otherwise. Records are plain
 * structures filled in caller-owned memory; text fields are NUL-terminated
 * and truncated to their array. Enumerations are 32-bit.
 *
 * This umbrella includes one topic header per area (qvsml/<topic>.h), each
 * holding its records, enumerations, layout checks and prototypes. A new
 * area adds its topic header and one line below.
 */
#ifndef QVSML_H
#define QVSML_H

#include "qvsml/return.h"

#include "qvsml/clock.h"
#include "qvsml/cxl.h"
#include "qvsml/device.h"
#include "qvsml/device_operation.h"
#include "qvsml/didt.h"
#include "qvsml/dpm.h"
#include "qvsml/ecc.h"
#include "qvsml/eeprom.h"
#include "qvsml/engine.h"
#include "qvsml/eth.h"
#include "qvsml/event.h"
#include "qvsml/fan.h"
#include "qvsml/fuse.h"
#include "qvsml/fw_log.h"
#include "qvsml/harvest.h"
#include "qvsml/hbm.h"
#include "qvsml/optical_module.h"
#include "qvsml/pcie.h"
#include "qvsml/power.h"
#include "qvsml/power_internal.h"
#include "qvsml/pptable.h"
#include "qvsml/process.h"
#include "qvsml/ras.h"
#include "qvsml/register.h"
#include "qvsml/selvo_link.h"
#include "qvsml/sgpu.h"
#include "qvsml/temperature.h"
#include "qvsml/topology.h"
#include "qvsml/update.h"
#include "qvsml/utilization.h"
#include "qvsml/version.h"
#include "qvsml/voltage_monitor.h"

#endif /* QVSML_H */
