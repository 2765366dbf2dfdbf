/* qvsml/harvest.h: which units of a harvested chip are disabled. */
#ifndef QVSML_HARVEST_H
#define QVSML_HARVEST_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_HARVEST_INFO_SIZE 1025

/* The driver's "tag: value" lines flattened to "tag:value;", at most 1024 characters. */
typedef struct QvSmlHarvestInfo {
    char text[QV_SML_HARVEST_INFO_SIZE];
} QvSmlHarvestInfo;

QVSML_CHECK_SIZE(QvSmlHarvestInfo, 1025);

/* Die 0; 3 when the device reports no harvest information. */
QvSmlReturn qvSmlGetHarvestInfo(unsigned int id, QvSmlHarvestInfo* info);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_HARVEST_H */
