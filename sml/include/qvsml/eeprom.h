/* qvsml/eeprom.h: the board EEPROM: the decoded summary, the board serial, the reset of an
 * EEPROM area, the retired memory pages, the memory error records and the exception record.
 */
#ifndef QVSML_EEPROM_H
#define QVSML_EEPROM_H

#include <stdint.h>

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_EEPROM_INFO_SIZE 1024
/* The ECC record readings write up to this many records: the caller's array
 * must hold them all. */
#define QV_SML_EEPROM_ECC_RECORDS 20

/* The summary's "tag: value" lines decoded and flattened to "tag:value;". */
typedef struct QvSmlEepromInfo {
    char text[QV_SML_EEPROM_INFO_SIZE];
} QvSmlEepromInfo;

/* One memory error record: nine 32-bit words, words 2 and 3 joined. */
typedef struct QvSmlSingleEccInfo {
    uint32_t word0;
    uint32_t word1;
    uint64_t word23; /* word 3 << 32 | word 2 */
    uint32_t word4;
    uint32_t word5;
    uint32_t word6;
    uint32_t word7;
    uint32_t word8;
} QvSmlSingleEccInfo;

typedef struct QvSmlEccInfo {
    QvSmlSingleEccInfo record;
} QvSmlEccInfo;

/* The exception record: bytes 0-3 and 4-7 as little-endian words, bytes 8 to
 * 10 as signed 8-bit values. */
typedef struct QvSmlRecordEventInfo {
    uint32_t eventWord0;
    uint32_t eventWord1;
    int32_t eventByte8;
    int32_t eventByte9;
    int32_t eventByte10;
} QvSmlRecordEventInfo;

QVSML_CHECK_OFFSET(QvSmlSingleEccInfo, word23, 8);
QVSML_CHECK_OFFSET(QvSmlSingleEccInfo, word8, 32);
QVSML_CHECK_SIZE(QvSmlEccInfo, 40);
QVSML_CHECK_SIZE(QvSmlRecordEventInfo, 20);

QvSmlReturn qvSmlGetEepromInfo(unsigned int id, QvSmlEepromInfo* info);
QvSmlReturn qvSmlGetDieEepromInfo(unsigned int id, unsigned int die, QvSmlEepromInfo* info);
/* *length in: room of serial; out: the serial's length + 1 (10 when the room
 * is smaller). At most 31 characters are copied. */
QvSmlReturn qvSmlGetBoardSerial(unsigned int id, char* serial, unsigned int* length);
/* Every die (the last non-zero code), or one die. */
QvSmlReturn qvSmlResetEeprom(unsigned int id, unsigned int value);
QvSmlReturn qvSmlResetDieEeprom(unsigned int id, unsigned int die, unsigned int value);
/* The retired pages (read through die 0's window whatever the die). *count in:
 * room of addresses; out: the number of pages (10 when the room is smaller). */
QvSmlReturn qvSmlGetBadPageAddress(unsigned int id, unsigned int* addresses, unsigned int* count);
QvSmlReturn qvSmlGetDieBadPageAddress(unsigned int id, unsigned int die, unsigned int* count,
                                      unsigned int* addresses);
/* The two error counts and min(count1 + count2, 20) records: records must
 * hold QV_SML_EEPROM_ECC_RECORDS entries. */
QvSmlReturn qvSmlGetEccInfo(unsigned int id, unsigned int* count1, unsigned int* count2, QvSmlEccInfo* records);
QvSmlReturn qvSmlGetDieEccInfo(unsigned int id, unsigned int die, unsigned int* count1, unsigned int* count2,
                               QvSmlEccInfo* records);
/* *empty 1 when no exception is recorded (the record untouched), else 0 and
 * the record. The device form asks die 0, 1, ... and stops at the first
 * failure; the die form checks the die before the pointers. */
QvSmlReturn qvSmlGetRecordEventInfo(unsigned int id, unsigned int* empty, QvSmlRecordEventInfo* record);
QvSmlReturn qvSmlGetDieRecordEventInfo(unsigned int id, unsigned int die, unsigned int* empty,
                                       QvSmlRecordEventInfo* record);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_EEPROM_H */
