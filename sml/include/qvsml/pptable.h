/* qvsml/pptable.h: the power-play table (the firmware's table of power and
 * clock settings): shown as text, restored to its default, loaded from a file. */
#ifndef QVSML_PPTABLE_H
#define QVSML_PPTABLE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_PPTABLE_DATA_SIZE 8192

/* The table as "tag:value;" entries, NUL-terminated (cut to 8191 characters). */
typedef struct QvSmlPptableData {
    char data[QV_SML_PPTABLE_DATA_SIZE];
} QvSmlPptableData;

QVSML_CHECK_SIZE(QvSmlPptableData, 8192);

/* Die 0. */
QvSmlReturn qvSmlDumpPptable(unsigned int id, QvSmlPptableData* table);
QvSmlReturn qvSmlRestorePptable(unsigned int id);
/* Copies the file (a path below 1024 characters) to the driver's firmware
 * path and has the die load it: 9 when there is no such file, 8 when the
 * firmware directory cannot be written or the copy fails. */
QvSmlReturn qvSmlLoadPptable(unsigned int id, const char* path);
QvSmlReturn qvSmlDumpDiePptable(unsigned int id, unsigned int die, QvSmlPptableData* table);
QvSmlReturn qvSmlRestoreDiePptable(unsigned int id, unsigned int die);
QvSmlReturn qvSmlLoadDiePptable(unsigned int id, unsigned int die, const char* path);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_PPTABLE_H */
