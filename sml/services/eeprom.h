#pragma once
// QvEeprom: the board EEPROM, through the driver's summary text per die
// ("showe2prominfo", mostly hexadecimal byte strings) and its byte read window
// per die ("reade2prom": a request "<offset hex> <count hex>" written, the
// answer's bytes read back after the line's first colon).
//
// EEPROM layout as read here (little-endian; a byte that reads 0xFF counts as 0):
//   0x0400 + 128 k  bad-page block k: byte 0 the page count (read for the last,
//                   partly filled block only), then thirty 4-byte page addresses
//   0x1FFC          number of full bad-page blocks
//   0x2000, 0x2004  the two ECC error counts
//   0x2010 + 64 i   ECC record i (at most 20): nine 4-byte words
//
// The device registry takes board serials from GetBoardSerial: devices with
// equal serials that follow each other in id order share a board.

#include <memory>
#include <string>
#include <string_view>

#include "qvsml.h"
#include "sml/core/device_interface.h"
#include "sml/services/request_file.h"

namespace qvsml {

class QvEeprom {
public:
    explicit QvEeprom(std::shared_ptr<QvRequestFiles> files = std::make_shared<QvRequestFiles>())
        : m_files(std::move(files)) {}
    virtual ~QvEeprom() = default;

    virtual QvSmlReturn GetEepromInfo(IQvDevice& device, QvSmlEepromInfo* info);
    virtual QvSmlReturn GetDieEepromInfo(IQvDevice& device, unsigned die, QvSmlEepromInfo* info);
    // *length in: room; out: the serial's length + 1 (10 when the room is
    // smaller); at most 31 characters are copied.
    virtual QvSmlReturn GetBoardSerial(IQvDevice& device, char* buffer, unsigned* length);
    virtual QvSmlReturn ResetEeprom(IQvDevice& device, unsigned value);
    virtual QvSmlReturn ResetDieEeprom(IQvDevice& device, unsigned die, unsigned value);
    // *count in: room of addresses; out: the page count (10 when the room is
    // smaller). Always die 0's window; 4 for a last-block count above 30.
    virtual QvSmlReturn GetBadPageAddress(IQvDevice& device, unsigned* count, unsigned* addresses);
    virtual QvSmlReturn GetDieBadPageAddress(IQvDevice& device, unsigned die, unsigned* count, unsigned* addresses);
    // records must hold QV_SML_EEPROM_ECC_RECORDS entries.
    virtual QvSmlReturn GetEccInfo(IQvDevice& device, unsigned* count1, unsigned* count2, QvSmlEccInfo* records);
    virtual QvSmlReturn GetDieEccInfo(IQvDevice& device, unsigned die, unsigned* count1, unsigned* count2,
                                      QvSmlEccInfo* records);
    // Dies 0, 1, ... until one fails; the outputs hold the last die's answer.
    virtual QvSmlReturn GetRecordEventInfo(IQvDevice& device, unsigned* empty, QvSmlRecordEventInfo* record);
    // 3 without exception-record lines, 1 when they hold other than 32 bytes.
    virtual QvSmlReturn GetDieRecordEventInfo(IQvDevice& device, unsigned die, unsigned* empty,
                                              QvSmlRecordEventInfo* record);

    // The summary's value decoders (blanks and tabs trimmed first).
    // Printable characters of hexadecimal byte codes up to a 0xFF; the text
    // itself when no code gave a character and no 0xFF ended it.
    static std::string ParseValue(std::string_view text);
    // Little-endian hexadecimal bytes as a decimal number; "" when its top bit is set.
    static std::string ParseNumber(std::string_view text);
    // "0x0 0x1b 0x2c" as "00-1b-2c".
    static std::string ParseMacAddress(std::string_view text);

private:
    // One byte of a window (0xFF reads 0).
    QvSmlReturn ReadSingleEepromValue(const std::string& window, unsigned offset, unsigned& value);
    // count bytes (missing ones 0, 0xFF reads 0).
    QvSmlReturn ReadEepromValue(const std::string& window, unsigned offset, unsigned count, unsigned* values);
    QvSmlReturn Get4bytesValue(const std::string& window, unsigned offset, unsigned& value);

    std::shared_ptr<QvRequestFiles> m_files;  // a seam for tests; no state
};

}  // namespace qvsml
