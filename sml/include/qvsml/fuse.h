/* qvsml/fuse.h: the chip's fuses: the fuse information text, the chip serial, raw bit ranges
 * of the fuse array, the compute-core configuration id and the silicon curve coefficients.
 */
#ifndef QVSML_FUSE_H
#define QVSML_FUSE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_FUSE_INFO_SIZE 4096
#define QV_SML_FUSE_DATA_VALUES 40
#define QV_SML_CURVE_COEFS 6
#define QV_SML_RINGOSC_CURVES 6

/* The fuse information's "tag: value" lines flattened to "tag:value;", the
 * chip serial decoded. */
typedef struct QvSmlFuseInfo {
    char text[QV_SML_FUSE_INFO_SIZE];
} QvSmlFuseInfo;

/* A bit range in pieces of at most 64 bits, the first bit lowest. */
typedef struct QvSmlFuseData {
    unsigned int count; /* the values filled */
    unsigned long long values[QV_SML_FUSE_DATA_VALUES];
} QvSmlFuseData;

/* Two triples, (coef[0], coef[1], coef[2]) and (coef[3], coef[4], coef[5]). */
typedef struct QvSmlCurveCoef {
    float coef[QV_SML_CURVE_COEFS];
} QvSmlCurveCoef;

typedef struct QvSmlAllCoef {
    QvSmlCurveCoef ringoscCoef[QV_SML_RINGOSC_CURVES]; /* ring-oscillator curves */
    unsigned int ringoscCount;                          /* filled: 6, or 3 on the R410 series */
    QvSmlCurveCoef leakageCoef0;
    QvSmlCurveCoef leakageCoef1;
    QvSmlCurveCoef ringoscCoefExtra;
} QvSmlAllCoef;

QVSML_CHECK_OFFSET(QvSmlFuseData, values, 8);
QVSML_CHECK_SIZE(QvSmlFuseData, 328);
QVSML_CHECK_OFFSET(QvSmlAllCoef, ringoscCount, 144);
QVSML_CHECK_SIZE(QvSmlAllCoef, 220);

QvSmlReturn qvSmlGetFuseInfo(unsigned int id, QvSmlFuseInfo* info);
QvSmlReturn qvSmlGetDieFuseInfo(unsigned int id, unsigned int die, QvSmlFuseInfo* info);
/* The decoded chip serial ("FEDCBA_5_-3_2"). *length in: room; out: the
 * serial's length + 1 (10 when the room is smaller); at most 31 characters
 * are copied. Serves limited devices too. */
QvSmlReturn qvSmlGetChipSerial(unsigned int id, char* serial, unsigned int* length);
QvSmlReturn qvSmlGetDieChipSerial(unsigned int id, unsigned int die, char* serial, unsigned int* length);
/* Bits (startWord, startBit) to (endWord, endBit), both included; words from
 * 0, bits 0 to 31 (else 9). At most 40 pieces are read. */
QvSmlReturn qvSmlDumpFuse(unsigned int id, int startWord, int startBit, int endWord, int endBit, QvSmlFuseData* data);
QvSmlReturn qvSmlDumpDieFuse(unsigned int id, unsigned int die, int startWord, int startBit, int endWord,
                             int endBit, QvSmlFuseData* data);
QvSmlReturn qvSmlGetCoef(unsigned int id, QvSmlAllCoef* coef);
QvSmlReturn qvSmlGetDieCoef(unsigned int id, unsigned int die, QvSmlAllCoef* coef);
QvSmlReturn qvSmlGetXcoreConfigId(unsigned int id, unsigned int* configId);
QvSmlReturn qvSmlGetDieXcoreConfigId(unsigned int id, unsigned int die, unsigned int* configId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_FUSE_H */
