/*
 * Decodes a device's board EEPROM in two ways. The first is the driver's per-die summary text,
 * whose tagged lines the static Parse decoders turn into readable values. The second is the
 * per-die byte window, where ReadSingleEepromValue and ReadEepromValue ask m_files for bytes and
 * Get4bytesValue joins four of them little-endian. EEPROM info, the board serial and the exception
 * record come from the summary, while bad pages and ECC records are walked over the window at
 * fixed offsets. Every per-die method refuses a virtual function, and the window readers also need
 * the QVR or QVW brand.
 */
#include "sml/services/eeprom.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/caller_room.h"
#include "sml/core/every_die.h"
#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/services/tag_text.h"

namespace qvsml {
namespace {

// Attribute names in a die's directory: the byte window that answers offset requests, and the
// entry ResetDieEeprom writes its value to.
constexpr const char* c_sysfsReadEeprom = "reade2prom";
constexpr const char* c_sysfsResetEeprom = "e2promreset";

// IsOneOf needs the whole text up to and including the first colon to match a tag, while
// ContainsTag accepts a substring anywhere. So a bridge's serial line also contains the serial tag
// and is told apart only by c_bridgeWord.
constexpr std::string_view c_boardSerialTag = "pcba serial number:";
constexpr std::string_view c_bridgeWord = "bridge";
constexpr std::string_view c_recordEventTag = "exception part";
constexpr std::string_view c_macAddressWord = "mac addr";
// Summary lines left out of the decoded text.
constexpr std::array<std::string_view, 2> c_hiddenTags = {"asic assembley id:", "asic serial number:"};
// Summary lines that hold a little-endian number.
constexpr std::array<std::string_view, 4> c_numberTags = {"total reset times:", "cold reset times:",
                                                          "power on hours:", "warm reset times:"};

// Layout of the EEPROM.
constexpr unsigned c_badPageBase = 0x0400;
// A 128-byte block holds a 4-byte lead whose first byte is the page count, then thirty 4-byte
// addresses: 4 + 30 * 4 = 124 bytes.
constexpr unsigned c_badPageBlockSize = 128;
constexpr unsigned c_pagesPerBlock = 30;
constexpr unsigned c_badPageBlockCount = 0x1FFC;
constexpr unsigned c_eccCount1 = 0x2000;
constexpr unsigned c_eccCount2 = 0x2004;
constexpr unsigned c_eccRecordBase = 0x2010;
constexpr unsigned c_eccRecordSize = 64;
// Nine words fill 36 of a record's 64 bytes; words 2 and 3 become one 64-bit field.
constexpr unsigned c_eccRecordWords = 9;
constexpr std::size_t c_recordEventBytes = 32;

constexpr unsigned c_erasedByte = 0xFF;
constexpr std::size_t c_eepromInfoChars = QV_SML_EEPROM_INFO_SIZE - 1;

// A window request: offset and count in lower-case hexadecimal.
std::string WindowRequest(unsigned offset, unsigned count) {
    // Example: offset 0x2000 and count 4 give "2000 4\n".
    char line[32];
    std::snprintf(line, sizeof line, "%x %x\n", offset, count);
    return line;
}

// Whitespace-separated hexadecimal numbers from the front, up to the first that fails.
std::vector<unsigned> HexNumbers(std::string_view text) {
    std::vector<unsigned> numbers;
    // The first token ScanInteger rejects ends the list; numbers after it are dropped, not
    // skipped.
    for (unsigned value = 0; ScanInteger(text, value, 16) == QvScan::Ok;) numbers.push_back(value);
    return numbers;
}

bool ContainsTag(std::string_view tag, std::string_view word) { return tag.find(word) != std::string_view::npos; }

template <std::size_t N>
bool IsOneOf(std::string_view tag, const std::array<std::string_view, N>& tags) {
    for (std::string_view known : tags)
        if (tag == known) return true;
    return false;
}

// Only physical functions of the QVR and QVW brands use the byte window; everything else gets
// QV_SML_NOT_SUPPORTED from the window readers.
bool ServesWindow(const IQvDevice& device) {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    return (brand == QV_SML_BRAND_QVR || brand == QV_SML_BRAND_QVW) && !device.IsVf();
}

std::string WindowOf(const IQvDevice& device, unsigned die) {
    return QvAttributes::OfDie(device, die).Path(c_sysfsReadEeprom);
}

}  // namespace

// Example: "41 42 0a ff 43" gives "AB", because 0x0a is dropped as unprintable and 0xff stops the
// scan before 0x43. A leading 0xff returns "", which callers treat as no value.
std::string QvEeprom::ParseValue(std::string_view text) {
    const std::string_view trimmed = TrimBlanksTabs(text);
    std::string_view rest = trimmed;
    std::string kept;
    for (unsigned code = 0; ScanInteger(rest, code, 16) == QvScan::Ok;) {
        if (code == c_erasedByte) return kept;
        if (code >= 32 && code <= 126) kept += static_cast<char>(code);
    }
    return kept.empty() ? std::string(trimmed) : kept;
}

std::string QvEeprom::ParseNumber(std::string_view text) {
    uint32_t sum = 0;
    unsigned i = 0;
    // Byte i is shifted by 8 * i modulo 32, so a fifth byte adds into the lowest byte again.
    // Example: "10 27" gives 0x2710, returned as "10000"; "00 00 00 80" sets bit 31 and gives "",
    // which GetDieEepromInfo drops.
    for (unsigned byte : HexNumbers(TrimBlanksTabs(text))) sum += static_cast<uint32_t>(byte) << ((8 * i++) % 32);
    if (sum & 0x80000000u) return {};
    return std::to_string(sum);
}

std::string QvEeprom::ParseMacAddress(std::string_view text) {
    const std::string_view trimmed = TrimBlanksTabs(text);
    std::string mac;
    std::string_view rest = trimmed;
    for (std::string_view word; ScanWord(rest, word);) {
        std::string token(word);
        // Only the first "0x" of a token is removed and only one-digit tokens are padded, so a
        // three-digit token is kept whole.
        if (const auto prefix = token.find("0x"); prefix != std::string::npos) token.erase(prefix, 2);
        if (!mac.empty()) mac += '-';
        if (token.size() == 1) mac += '0';  // one digit is padded to two
        mac += token;
    }
    return mac.empty() ? std::string(trimmed) : mac;
}

// Builds "tag:value;" pairs from every line with a colon, skipping hidden tags, exception-record
// lines and values that decode to "". Example: "power on hours: 10 27" becomes "power on
// hours:10000;". The joined text may be cut in the middle of a pair.
QvSmlReturn QvEeprom::GetDieEepromInfo(IQvDevice& device, unsigned die, QvSmlEepromInfo* info) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    (void)device.SetDriverData(die, SELVO_SMI_SHOWE2PROMINFO, "0");  // selects the summary; its result is not ours
    // This fetch follows the "0" written above, so the two driver calls must keep this order.
    return FetchAndParse(device, die, SELVO_SMI_SHOWE2PROMINFO, [&](std::string_view text) {
        std::string flat;
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            const auto colon = line->find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view tag = line->substr(0, colon + 1);
            const std::string_view value = line->substr(colon + 1);
            if (IsOneOf(tag, c_hiddenTags) || ContainsTag(tag, c_recordEventTag)) continue;
            // Number tags are tested before the MAC word; every other tag falls back to
            // ParseValue.
            const std::string decoded = IsOneOf(tag, c_numberTags)      ? ParseNumber(value)
                                        : ContainsTag(tag, c_macAddressWord) ? ParseMacAddress(value)
                                                                             : ParseValue(value);
            if (decoded.empty()) continue;
            flat.append(tag).append(decoded) += ';';
        }
        CopyTruncated(info->text, flat.substr(0, c_eepromInfoChars));
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvEeprom::GetEepromInfo(IQvDevice& device, QvSmlEepromInfo* info) {
    return GetDieEepromInfo(device, 0, info);
}

QvSmlReturn QvEeprom::GetBoardSerial(IQvDevice& device, char* buffer, unsigned* length) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, 0, SELVO_SMI_SHOWE2PROMINFO, [&](std::string_view text) {
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            // The first line with the serial tag and no bridge word decides the result: an empty
            // value returns QV_SML_SYSFS_ERROR instead of trying later lines.
            if (!ContainsTag(*line, c_boardSerialTag) || ContainsTag(*line, c_bridgeWord)) continue;
            const std::string serial = ParseValue(AfterColon(*line));
            if (serial.empty()) return QV_SML_SYSFS_ERROR;
            return CopySerial(serial, buffer, length);
        }
        return QV_SML_SYSFS_ERROR;
    });
}

QvSmlReturn QvEeprom::ResetDieEeprom(IQvDevice& device, unsigned die, unsigned value) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return QvAttributes::OfDie(device, die).Write(c_sysfsResetEeprom, value);
}

QvSmlReturn QvEeprom::ResetEeprom(IQvDevice& device, unsigned value) {
    return EveryDie(device, [&](unsigned die) { return ResetDieEeprom(device, die, value); });
}

// Everything after the answer's first colon must parse as one hex number: an answer ending in ":
// 2" gives 2, one ending in ": ff" gives 0.
QvSmlReturn QvEeprom::ReadSingleEepromValue(const std::string& window, unsigned offset, unsigned& value) {
    std::string line;
    const QvSmlReturn rc = m_files->Ask(window, WindowRequest(offset, 1), line);
    if (rc != QV_SML_SUCCESS) return rc;
    const auto colon = line.find(':');
    unsigned read = 0;
    if (colon == std::string::npos || !stoui_nt(line.substr(colon + 1), read, 16)) return QV_SML_SYSFS_ERROR;
    value = read == c_erasedByte ? 0 : read;
    return QV_SML_SUCCESS;
}

// Unlike the single read, a short or partly unreadable answer still succeeds, with bytes past the
// last scanned one left at 0; only a failed request returns an error.
QvSmlReturn QvEeprom::ReadEepromValue(const std::string& window, unsigned offset, unsigned count, unsigned* values) {
    std::string line;
    const QvSmlReturn rc = m_files->Ask(window, WindowRequest(offset, count), line);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string_view rest = AfterColon(line);
    for (unsigned i = 0; i < count; ++i) values[i] = 0;
    for (unsigned i = 0; i < count && ScanInteger(rest, values[i], 16) == QvScan::Ok; ++i) {
    }
    for (unsigned i = 0; i < count; ++i)
        if (values[i] == c_erasedByte) values[i] = 0;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEeprom::Get4bytesValue(const std::string& window, unsigned offset, unsigned& value) {
    unsigned bytes[4];
    const QvSmlReturn rc = ReadEepromValue(window, offset, 4, bytes);
    if (rc != QV_SML_SUCCESS) return rc;
    // Example: bytes 78 56 34 12 give 0x12345678; erased bytes contribute 0, so ff ff ff ff reads
    // 0.
    value = bytes[0] + bytes[1] * 0x100u + bytes[2] * 0x10000u + bytes[3] * 0x1000000u;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEeprom::GetDieBadPageAddress(IQvDevice& device, unsigned /*die*/, unsigned* count,
                                           unsigned* addresses) {
    if (!ServesWindow(device)) return QV_SML_NOT_SUPPORTED;
    const std::string window = WindowOf(device, 0);  // the board's list lives behind die 0
    unsigned blocks = 0;
    QvSmlReturn rc = ReadSingleEepromValue(window, c_badPageBlockCount, blocks);
    if (rc != QV_SML_SUCCESS) return rc;
    // Example: with 2 full blocks the last count sits at 0x400 + 256 = 0x500; a count of 5 there
    // gives *count 65, and block 2's page 4 is read from 0x514 into addresses[64].
    const unsigned lastBlock = c_badPageBase + c_badPageBlockSize * blocks;
    unsigned lastPages = 0;
    rc = ReadSingleEepromValue(window, lastBlock, lastPages);
    if (rc != QV_SML_SUCCESS) return rc;
    // A block holds thirty pages: a larger count would promise addresses that are not there.
    if (lastPages > c_pagesPerBlock) return QV_SML_SYSFS_ERROR;
    if (ShortOfRoom(*count, c_pagesPerBlock * blocks + lastPages)) return QV_SML_INPUT_TOO_SMALL;
    *count = c_pagesPerBlock * blocks + lastPages;
    // j == blocks is the partly filled last block; with lastPages 0 it reads nothing.
    for (unsigned j = 0; j <= blocks; ++j) {
        const unsigned pages = j < blocks ? c_pagesPerBlock : lastPages;
        for (unsigned k = 0; k < pages; ++k) {
            rc = Get4bytesValue(window, c_badPageBase + c_badPageBlockSize * j + 4 + 4 * k,
                                addresses[c_pagesPerBlock * j + k]);
            if (rc != QV_SML_SUCCESS) return rc;
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEeprom::GetBadPageAddress(IQvDevice& device, unsigned* count, unsigned* addresses) {
    return GetDieBadPageAddress(device, 0, count, addresses);
}

// The counts stay written even if later reads fail. Record i, word k is at 0x2010 + 64 i + 4 k;
// record 1, word 2 is at 0x2058. Entries from index n on are left untouched.
QvSmlReturn QvEeprom::GetDieEccInfo(IQvDevice& device, unsigned die, unsigned* count1, unsigned* count2,
                                    QvSmlEccInfo* records) {
    if (!ServesWindow(device)) return QV_SML_NOT_SUPPORTED;
    const std::string window = WindowOf(device, die);
    QvSmlReturn rc = Get4bytesValue(window, c_eccCount1, *count1);
    if (rc == QV_SML_SUCCESS) rc = Get4bytesValue(window, c_eccCount2, *count2);
    if (rc != QV_SML_SUCCESS) return rc;
    // Summing in 64 bits keeps two large counts from wrapping below the record cap.
    const uint64_t total = uint64_t{*count1} + *count2;
    const unsigned n = total < QV_SML_EEPROM_ECC_RECORDS ? static_cast<unsigned>(total) : QV_SML_EEPROM_ECC_RECORDS;
    for (unsigned i = 0; i < n; ++i) {
        unsigned words[c_eccRecordWords];
        for (unsigned k = 0; k < c_eccRecordWords; ++k) {
            rc = Get4bytesValue(window, c_eccRecordBase + c_eccRecordSize * i + 4 * k, words[k]);
            if (rc != QV_SML_SUCCESS) return rc;
        }
        QvSmlSingleEccInfo& record = records[i].record;
        record.word0 = words[0];
        record.word1 = words[1];
        record.word23 = (uint64_t{words[3]} << 32) | words[2];
        record.word4 = words[4];
        record.word5 = words[5];
        record.word6 = words[6];
        record.word7 = words[7];
        record.word8 = words[8];
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEeprom::GetEccInfo(IQvDevice& device, unsigned* count1, unsigned* count2, QvSmlEccInfo* records) {
    return GetDieEccInfo(device, 0, count1, count2, records);
}

// Collects the values of every exception-part line, which together must hold exactly 32 hex bytes.
// When all are 0xFF, *empty is 1 and *record is left as it was. Otherwise bytes 0-3 and 4-7 form
// little-endian words and bytes 8-10 become signed, so 0xFE is -2; bytes 11-31 are not copied.
QvSmlReturn QvEeprom::GetDieRecordEventInfo(IQvDevice& device, unsigned die, unsigned* empty,
                                            QvSmlRecordEventInfo* record) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_SHOWE2PROMINFO, [&](std::string_view text) {
        std::string joined;
        bool found = false;
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            const auto colon = line->find(':');
            if (colon == std::string_view::npos || !ContainsTag(line->substr(0, colon + 1), c_recordEventTag))
                continue;
            joined.append(line->substr(colon + 1));
            found = true;
        }
        if (!found) return QV_SML_NOT_SUPPORTED;
        std::vector<unsigned> bytes = HexNumbers(joined);
        if (bytes.size() != c_recordEventBytes) return QV_SML_UNEXPECTED_FAILURE;
        bool erased = true;
        for (unsigned& byte : bytes) {
            byte &= 0xFF;
            erased = erased && byte == c_erasedByte;
        }
        if (erased) {
            *empty = 1;
            return QV_SML_SUCCESS;
        }
        record->eventWord0 = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
        record->eventWord1 = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
        record->eventByte8 = static_cast<int8_t>(bytes[8]);
        record->eventByte9 = static_cast<int8_t>(bytes[9]);
        record->eventByte10 = static_cast<int8_t>(bytes[10]);
        *empty = 0;
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvEeprom::GetRecordEventInfo(IQvDevice& device, unsigned* empty, QvSmlRecordEventInfo* record) {
    // Each die overwrites the outputs: with no dies nothing is written, and a die reporting empty
    // keeps the previous die's record.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        const QvSmlReturn rc = GetDieRecordEventInfo(device, die, empty, record);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
