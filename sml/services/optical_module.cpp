/*
 * Reads the board's optical modules, all through die 0: status from a driver text, identification
 * from the "qsfpinfo" file, and optical power through "qsfpctl". For power, a selector is written
 * to "qsfpctl" and the register answer is read back from the same file. Parsing runs inside
 * ReturnOfParse, and its helpers throw QV_SML_SYSFS_ERROR when a line is missing. Each public read
 * stores the module count into *count before checking the caller's room, so even a
 * QV_SML_INPUT_TOO_SMALL call tells the caller the size it needs.
 */
#include "sml/services/optical_module.h"

#include <string>

#include "sml/core/attributes.h"
#include "sml/core/parse_guard.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/core/text_scan.h"

namespace qvsml {
namespace {

// Files of the die-0 interface directory without an opcode.
constexpr const char* c_sysfsOpticalModuleInfo = "qsfpinfo";
constexpr const char* c_sysfsOpticalModuleControl = "qsfpctl";

constexpr unsigned c_modules = QV_SML_OPTICAL_MODULE_COUNT;
// The identification text has ten lines whose values, joined, form one hex sequence covering every
// module.
constexpr unsigned c_infoLines = 10;
// Marks a module whose status reads "not support"; only signedValues[0] is written for it, and its
// other fields keep what the caller left.
constexpr int c_unsupportedStatus = 0x7FFFFFFF;
// Module types without optical power readings.
constexpr unsigned c_typeNone = 0;
// GetSingleChannelPower zeroes the power of modules of these types instead of reading their
// registers.
constexpr unsigned c_typeCopper = 3;

// Example: "  ab \t" gives "ab"; an all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A text that has run out throws, which ends the whole parse rather than leaving a module half
// filled and continuing.
const std::string_view& NextLine(QvLines& lines) {
    const std::string_view* line = lines.Next();
    if (!line) throw QV_SML_SYSFS_ERROR;
    return *line;
}

// The sequence of hexadecimal numbers of the identification: a number that
// does not convert gives 0, and so does every number after it (as a stream
// that failed).
class QvHexSequence {
public:
    explicit QvHexSequence(std::string_view text) : m_rest(text) {}
    unsigned Next() {
        unsigned value = 0;
        // Once one scan fails the flag stays set and no further scan is tried, so every later
        // field of every module reads 0.
        if (!m_failed && ScanInteger(m_rest, value, 16) != QvScan::Ok) m_failed = true;
        return m_failed ? 0 : value;
    }
    // n numbers as n characters (their low bytes) and a NUL.
    template <std::size_t N>
    void Text(char (&out)[N], unsigned n) {
        // At most N-1 numbers are consumed, so when n >= N the numbers past the buffer stay in the
        // sequence and the next field starts on them.
        for (unsigned i = 0; i < n && i + 1 < N; ++i) out[i] = static_cast<char>(Next() & 0xFF);
        // With n = 16 and N = 17 the NUL goes at index 16; with N = 16 it goes at 15.
        out[n < N ? n : N - 1] = '\0';
    }

private:
    std::string_view m_rest;
    bool m_failed = false;
};

// Up to `count` unsigned numbers after the colon; missing ones are 0.
void UnsignedValues(std::string_view line, unsigned* values, unsigned count) {
    std::string_view rest = AfterColon(line);
    // Zeroing first means a scan that fails partway keeps the earlier values, e.g. ": 5 x" with
    // count 2 gives 5 and 0.
    for (unsigned i = 0; i < count; ++i) values[i] = 0;
    for (unsigned i = 0; i < count; ++i)
        if (ScanInteger(rest, values[i]) != QvScan::Ok) break;
}

// One decimal number after a colon: 4 without one, 3 for "not support".
unsigned NumberAfterColon(std::string_view line) {
    if (line.find(':') == std::string_view::npos) throw QV_SML_SYSFS_ERROR;
    return static_cast<unsigned>(qvsml::stoi(std::string(AfterColon(line)), 10));
}

QvSmlReturn WriteSelector(const IQvDevice& device, uint32_t selector) {
    // Any failing write code is reported as QV_SML_SYSFS_WRITE_ERROR, hiding the code the
    // attribute write gave.
    const QvSmlReturn rc = QvAttributes::OfDie(device, 0).Write(c_sysfsOpticalModuleControl, Int2HexStr(selector));
    return rc == QV_SML_SUCCESS ? rc : QV_SML_SYSFS_WRITE_ERROR;
}

// Only identification and power check this; GetOpticalModuleStatus serves every device.
bool Refused(const IQvDevice& device) { return device.GetDeviceBrand() == QV_SML_BRAND_QVP || device.IsVf(); }

}  // namespace

QvSmlReturn QvOpticalModule::GetOpticalModuleStatus(const IQvDevice& device, QvSmlOpticalModuleStatus* modules,
                                                    unsigned* count) {
    // The room is read before *count is overwritten, so the caller learns the needed size even
    // when the call fails.
    const unsigned room = *count;
    *count = c_modules;
    if (room < c_modules) return QV_SML_INPUT_TOO_SMALL;
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(0, SELVO_SMI_QSFPSTATUS, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        QvLines lines(text);
        unsigned unsupported = 0;
        for (unsigned m = 0; m < c_modules; ++m) {
            QvSmlOpticalModuleStatus& status = modules[m];
            const std::string_view first = NextLine(lines);
            // An unsupported module consumes only its first line, and the next module's lines
            // follow directly after it.
            if (detail::ContainsNotSupport(AfterColon(first))) {
                status.signedValues[0] = c_unsupportedStatus;
                ++unsupported;
                continue;
            }
            const unsigned two = 2;
            // The first line fills signedValues with a count of two; four more lines follow, two
            // giving one number each and two giving two each, five lines per supported module.
            ProcessArrayValue(first, status.signedValues, &two, 0);
            status.values[0] = NumberAfterColon(NextLine(lines));
            status.values[1] = NumberAfterColon(NextLine(lines));
            UnsignedValues(NextLine(lines), &status.values[2], 2);
            UnsignedValues(NextLine(lines), &status.values[4], 2);
        }
        // The call fails only when every module is unsupported; with three modules, two
        // unsupported still succeed.
        return unsupported == c_modules ? QV_SML_NOT_SUPPORTED : QV_SML_SUCCESS;
    });
}

QvSmlReturn QvOpticalModule::ParseValue(std::string_view text, QvSmlOpticalModuleInfo* modules) {
    return ReturnOfParse([&] {
        QvLines lines(text);
        std::string sequence;
        for (unsigned i = 0; i < c_infoLines; ++i) {
            // Each value is trimmed and joined with single blanks, so line breaks and padding do
            // not affect the hex scan.
            const std::string_view value = TrimBlanks(AfterColon(NextLine(lines)));
            // Only the first value is checked for "not support".
            if (i == 0 && detail::ContainsNotSupport(value)) return QV_SML_NOT_SUPPORTED;
            if (i > 0) sequence += ' ';
            sequence += value;
        }
        QvHexSequence numbers(sequence);
        bool named = false;
        for (unsigned m = 0; m < c_modules; ++m) {
            QvSmlOpticalModuleInfo& info = modules[m];
            // Per module, in a fixed order from one shared sequence: 16 name characters, the OUI
            // numbers, 16 part-number characters, 2 revision characters and 16 serial characters.
            numbers.Text(info.vendorName, 16);
            for (unsigned& oui : info.vendorOui) oui = numbers.Next();
            numbers.Text(info.partNumber, 16);
            numbers.Text(info.revision, 2);
            numbers.Text(info.serialNumber, 16);
            // Success needs a non-empty vendor name on at least one module; after a failed scan
            // every byte is 0, so the names that follow are empty.
            named |= info.vendorName[0] != '\0';
        }
        return named ? QV_SML_SUCCESS : QV_SML_NOT_SUPPORTED;
    });
}

QvSmlReturn QvOpticalModule::GetOpticalModuleInfo(const IQvDevice& device, QvSmlOpticalModuleInfo* modules,
                                                  unsigned* count) {
    if (Refused(device)) return QV_SML_NOT_SUPPORTED;
    const unsigned room = *count;
    *count = c_modules;
    if (room < c_modules) return QV_SML_INPUT_TOO_SMALL;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(device, 0).Read(c_sysfsOpticalModuleInfo, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return ParseValue(text, modules);
}

// The selector write must come first, because the read of the same control file answers for the
// selector last written. A failed read or a first line whose value after the colon does not parse
// gives QV_SML_SYSFS_ERROR.
QvSmlReturn QvOpticalModule::ReadOpticalTypeReg(const IQvDevice& device, uint32_t selector, unsigned& type) {
    QvSmlReturn rc = WriteSelector(device, selector);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string text;
    rc = QvAttributes::OfDie(device, 0).Read(c_sysfsOpticalModuleControl, text);
    if (rc != QV_SML_SUCCESS) return QV_SML_SYSFS_ERROR;
    QvLines lines(text);
    const std::string_view* line = lines.Next();
    if (!line || !ParseInteger(AfterColon(*line), type)) return QV_SML_SYSFS_ERROR;
    return QV_SML_SUCCESS;
}

// Uses the same write-then-read exchange as the type read, but reads two lines. Each line carries
// one hex word packing two 16-bit values with the low half first, so 0x00200010 gives 0x10 and
// then 0x20, filling values[0] to values[3].
QvSmlReturn QvOpticalModule::ReadOpticalPowerReg(const IQvDevice& device, uint32_t selector, unsigned* values) {
    QvSmlReturn rc = WriteSelector(device, selector);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string text;
    rc = QvAttributes::OfDie(device, 0).Read(c_sysfsOpticalModuleControl, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReturnOfParse([&] {
        QvLines lines(text);
        for (unsigned k = 0; k < 2; ++k) {
            std::string_view rest = AfterColon(NextLine(lines));
            std::string_view word;
            ScanWord(rest, word);
            const auto pair = static_cast<uint32_t>(qvsml::stoul(std::string(word), 16));
            values[2 * k] = pair & 0xFFFF;
            values[2 * k + 1] = pair >> 16;
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvOpticalModule::GetSingleChannelPower(const IQvDevice& device, unsigned module,
                                                   QvSmlOpticalModulePower* power) {
    // The module number sits in the top byte of every selector; module 2 gives 0x02000000, so its
    // type selector is 0x12550000.
    const uint32_t slot = static_cast<uint32_t>(module) << 24;
    unsigned type = 0;
    QvSmlReturn rc = ReadOpticalTypeReg(device, slot | c_typeSelector, type);
    if (rc != QV_SML_SUCCESS) return rc;
    if (type == c_typeNone || type == c_typeCopper) {
        *power = {};
        return QV_SML_SUCCESS;
    }
    rc = ReadOpticalPowerReg(device, slot | c_powerSelector, &power->values[0]);
    if (rc != QV_SML_SUCCESS) return rc;
    // The second pair is read at the power selector plus c_secondPairStep into values[4] to
    // values[7]; for module 0 the two selectors are 0x80B91100 and 0x80C11100.
    return ReadOpticalPowerReg(device, (slot | c_powerSelector) + c_secondPairStep, &power->values[4]);
}

QvSmlReturn QvOpticalModule::GetOpticalModulePower(const IQvDevice& device, QvSmlOpticalModulePower* modules,
                                                   unsigned* count) {
    if (Refused(device)) return QV_SML_NOT_SUPPORTED;
    const unsigned room = *count;
    *count = c_modules;
    if (room < c_modules) return QV_SML_INPUT_TOO_SMALL;
    // Modules are read in order, and the first failing module ends the call, leaving later entries
    // unwritten.
    for (unsigned m = 0; m < c_modules; ++m) {
        const QvSmlReturn rc = GetSingleChannelPower(device, m, &modules[m]);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
