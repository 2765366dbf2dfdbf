/* qvsml/engine.h: the video engines (VPU) and DMA engines (SDMA) of a die. */
#ifndef QVSML_ENGINE_H
#define QVSML_ENGINE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bandwidth of one video core: the values of two consecutive lines. */
typedef struct QvSmlVpuBandwidth {
    int values[2];
} QvSmlVpuBandwidth;

/* The values of the first three lines of the VPU status. */
typedef struct QvSmlVpuStatus {
    int values[3];
} QvSmlVpuStatus;

/* The values of the second and third lines of the VPU status. */
typedef struct QvSmlCodecStatus {
    unsigned int values[2];
} QvSmlCodecStatus;

/* Bandwidth of one DMA engine: the values of four consecutive lines. */
typedef struct QvSmlDmaEngineBandwidth {
    int values[4];
} QvSmlDmaEngineBandwidth;

QVSML_CHECK_SIZE(QvSmlVpuBandwidth, 8);
QVSML_CHECK_SIZE(QvSmlVpuStatus, 12);
QVSML_CHECK_SIZE(QvSmlCodecStatus, 8);
QVSML_CHECK_SIZE(QvSmlDmaEngineBandwidth, 16);

/* Encoder (vpue) and decoder (vpud) bandwidth per video core of die 0 / of one
 * die: *count in: room in entries; out: the entries found (10 when more than
 * the room; the entries that fit are filled). */
QvSmlReturn qvSmlGetVpueBandwidth(unsigned int id, QvSmlVpuBandwidth* entries, unsigned int* count);
QvSmlReturn qvSmlGetVpudBandwidth(unsigned int id, QvSmlVpuBandwidth* entries, unsigned int* count);
QvSmlReturn qvSmlGetDieVpueBandwidth(unsigned int id, unsigned int die, QvSmlVpuBandwidth* entries,
                                     unsigned int* count);
QvSmlReturn qvSmlGetDieVpudBandwidth(unsigned int id, unsigned int die, QvSmlVpuBandwidth* entries,
                                     unsigned int* count);
/* VPU status of die 0. */
QvSmlReturn qvSmlGetVpuStatus(unsigned int id, QvSmlVpuStatus* status);
/* Codec status: the dies' values added / of one die. */
QvSmlReturn qvSmlGetCodecStatus(unsigned int id, QvSmlCodecStatus* status);
QvSmlReturn qvSmlGetDieCodecStatus(unsigned int id, unsigned int die, QvSmlCodecStatus* status);
/* Bandwidth per DMA engine of die 0 / of one die; *count as above. A room of 0
 * is refused with 9. */
QvSmlReturn qvSmlGetDmaBandwidth(unsigned int id, QvSmlDmaEngineBandwidth* engines, unsigned int* count);
QvSmlReturn qvSmlGetDieDmaBandwidth(unsigned int id, unsigned int die, QvSmlDmaEngineBandwidth* engines,
                                    unsigned int* count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_ENGINE_H */
