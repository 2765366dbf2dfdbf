/*
 * Reads and sets the ECC state, ECC error counts and ECC scrub settings of a device's dies through
 * the driver's data commands, and reads the PCIe AER counters from the device's attribute files.
 * The per-die methods do the work, and the whole-device methods build on them: GetEccState and
 * GetTotalEccErrors loop over the dies, the setters use EveryDie, and the scrub read goes to die 0
 * only. A virtual function device gets QV_SML_NOT_SUPPORTED before any driver access in the
 * per-die methods and in GetAer. ECC error counts are parsed as hex after a colon, scrub records
 * as runs of four decimal numbers, and AER counters as decimal after a blank.
 */
#include "sml/services/ecc.h"

#include <string_view>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/every_die.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/field_scan.h"

namespace qvsml {

namespace {

constexpr const char* c_sysfsAerCorrectable = "aer_dev_correctable";
constexpr const char* c_sysfsAerFatal = "aer_dev_fatal";
constexpr const char* c_sysfsAerNonfatal = "aer_dev_nonfatal";

constexpr const char* c_eccNotSupported = "Not Supported";
constexpr const char* c_notSupport = "not support";

// Scrub settings the driver accepts.
constexpr unsigned c_scrubSecondMax = 131071;
constexpr unsigned c_scrubRangeMax = 0x3FFFFFE0;

// The counter after the first blank of each of the first `count` lines of an
// AER file of the device; 4 when the file does not open, a read of it fails or
// a line is missing, the counter's conversion code when one does not convert.
QvSmlReturn ReadAerCounters(const IQvDevice& device, std::string_view file, unsigned* counters, unsigned count) {
    std::string text;
    // A failed attribute read becomes QV_SML_SYSFS_ERROR whatever code Read gave back.
    if (QvAttributes::OfDevice(device).Read(file, text) != QV_SML_SUCCESS) return QV_SML_SYSFS_ERROR;
    QvLines lines(text);
    for (unsigned i = 0; i < count; ++i) {
        const std::string_view* line = lines.Next();
        if (!line) return QV_SML_SYSFS_ERROR;
        try {
            // qvsml::stoi reports a bad number by throwing a QvSmlReturn, which the catch below
            // returns unchanged.
            counters[i] = static_cast<unsigned>(qvsml::stoi(ExtractValueStrSeparatedBySpace(std::string(*line))));
        } catch (QvSmlReturn error) {
            return error;
        }
    }
    return QV_SML_SUCCESS;
}

// Every unsigned decimal number at the start of each line's value (after its
// first colon), lines saying "not support" skipped; 4 for an empty value.
QvSmlReturn CollectScrubNumbers(const std::string& text, std::vector<unsigned>& numbers) {
    QvLines lines(text);
    for (std::string_view line; lines.Next(line);) {
        const std::size_t colon = line.find(':');
        // A line with no colon is scanned whole.
        const std::string_view value = colon == std::string_view::npos ? line : line.substr(colon + 1);
        if (value.empty()) return QV_SML_SYSFS_ERROR;
        if (value.find(c_notSupport) != std::string_view::npos) continue;
        QvTextScanner fields(value);
        // Numbers from every line go into one flat list, so the caller splits it into records of
        // four without regard to line breaks.
        for (unsigned number = 0; fields.Unsigned(number);) numbers.push_back(number);
    }
    return QV_SML_SUCCESS;
}

}  // namespace

// The value after the colon is read as hex, so a value of 1a gives 26. If it does not parse, "Not
// Supported" anywhere in the line gives QV_SML_NOT_SUPPORTED and any other text gives
// QV_SML_SYSFS_ERROR.
QvSmlReturn QvEcc::ProcessEccErrorCount(const std::string& line, unsigned* count) {
    const std::string value = ExtractValueStrByColon(line);
    QvTextScanner fields(value);
    if (fields.Hex(*count)) return QV_SML_SUCCESS;
    return line.find(c_eccNotSupported) != std::string::npos ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
}

QvSmlReturn QvEcc::GetDieEccState(IQvDevice& device, unsigned die, unsigned* state) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    // The driver text is the die's ECC control value, parsed below with base 0.
    const QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_HBMECCCTRL, text);
    if (ret != QV_SML_SUCCESS) return ret;
    try {
        *state = static_cast<unsigned>(qvsml::stoi(text, 0));  // "0x1" and "010" read as C literals
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

// The result is 1 only when every die reports a nonzero state. The first die reporting 0 ends the
// loop with 0, and a die that fails before that returns its error. With no dies, the result is 1.
QvSmlReturn QvEcc::GetEccState(IQvDevice& device, unsigned* state) {
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        unsigned dieState = 0;
        const QvSmlReturn ret = GetDieEccState(device, die, &dieState);
        if (ret != QV_SML_SUCCESS) return ret;
        if (dieState == 0) {
            *state = 0;
            return QV_SML_SUCCESS;
        }
    }
    *state = 1;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEcc::SetDieEccState(IQvDevice& device, unsigned die, unsigned state) {
    // R410 series devices can read the ECC state but not set it.
    if (device.IsVf() || device.IsQvr410Series()) return QV_SML_NOT_SUPPORTED;
    return device.SetDriverData(die, SELVO_SMI_HBMECCCTRL, std::to_string(state));
}

QvSmlReturn QvEcc::SetEccState(IQvDevice& device, unsigned state) {
    return EveryDie(device, [&](unsigned die) { return SetDieEccState(device, die, state); });
}

QvSmlReturn QvEcc::GetDieTotalEccErrors(IQvDevice& device, unsigned die, QvSmlEccErrorCount* counts) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    std::string_view line;
    // Each element of the fixed count array takes one line, in order. Running out of lines gives
    // QV_SML_SYSFS_ERROR, and any lines left over are ignored.
    for (unsigned& count : counts->count) {
        if (!lines.Next(line)) return QV_SML_SYSFS_ERROR;
        const QvSmlReturn lineRet = ProcessEccErrorCount(std::string(line), &count);
        if (lineRet != QV_SML_SUCCESS) return lineRet;
    }
    return QV_SML_SUCCESS;
}

// The totals are zeroed first and then summed element by element over the dies. A failing die
// returns with the sums of the earlier dies already written.
QvSmlReturn QvEcc::GetTotalEccErrors(IQvDevice& device, QvSmlEccErrorCount* counts) {
    *counts = {};
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        QvSmlEccErrorCount dieCounts{};
        const QvSmlReturn ret = GetDieTotalEccErrors(device, die, &dieCounts);
        if (ret != QV_SML_SUCCESS) return ret;
        // Unsigned addition wraps past UINT_MAX.
        for (unsigned i = 0; i < QV_SML_ECC_ERROR_COUNTS; ++i) counts->count[i] += dieCounts.count[i];
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEcc::GetDieEccScrub(IQvDevice& device, unsigned die, unsigned selector, QvSmlEccScrub* records,
                                  unsigned* count) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    if (*count == 0 || selector > QV_SML_ECC_SCRUB_MAX_SELECTOR) return QV_SML_INVALID_INPUT;
    // The selector is written with the same command the text is then read from, so this write has
    // to come first.
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_GET_ECC_SCRUB, std::to_string(selector));
    if (ret != QV_SML_SUCCESS) return ret;
    std::string text;
    ret = device.FetchDriverData(die, SELVO_SMI_GET_ECC_SCRUB, text);
    if (ret != QV_SML_SUCCESS) return ret;
    std::vector<unsigned> numbers;
    ret = CollectScrubNumbers(text, numbers);
    if (ret != QV_SML_SUCCESS) return ret;
    // Every four numbers are one record; a rest of fewer than four is dropped.
    const std::size_t total = numbers.size() / QV_SML_ECC_SCRUB_VALUES;
    // The records are filled until the caller's room, given in *count, runs out.
    for (std::size_t i = 0; i < total; ++i) {
        if (i >= *count) {
            *count = static_cast<unsigned>(i + 1);
            return QV_SML_INPUT_TOO_SMALL;
        }
        for (unsigned v = 0; v < QV_SML_ECC_SCRUB_VALUES; ++v)
            records[i].value[v] = numbers[i * QV_SML_ECC_SCRUB_VALUES + v];
    }
    *count = static_cast<unsigned>(total);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEcc::GetEccScrub(IQvDevice& device, unsigned selector, QvSmlEccScrub* records, unsigned* count) {
    return GetDieEccScrub(device, 0, selector, records, count);
}

QvSmlReturn QvEcc::SetDieEccScrub(IQvDevice& device, unsigned die, int enable, int second, int third, int fourth) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Casting to unsigned turns a negative argument into a huge value that the bounds below
    // refuse. For example, enable -1 becomes 4294967295, which is greater than 1.
    const auto on = static_cast<unsigned>(enable);
    const auto interval = static_cast<unsigned>(second);
    const auto start = static_cast<unsigned>(third);
    const auto size = static_cast<unsigned>(fourth);
    if (on > 1 || interval < 1 || interval > c_scrubSecondMax || start > c_scrubRangeMax || size < 1 ||
        size > c_scrubRangeMax)
        return QV_SML_INVALID_INPUT;
    // The driver takes the second value first, then the enable flag.
    const std::string text = Int2HexStr(interval) + " " + std::to_string(on) + " " + Int2HexStr(start) + " " +
                             Int2HexStr(size);
    return device.SetDriverData(die, SELVO_SMI_SET_ECC_SCRUB, text);
}

QvSmlReturn QvEcc::SetEccScrub(IQvDevice& device, int enable, int second, int third, int fourth) {
    // Every die checks the same values before it writes: a refused value reaches no die.
    return EveryDie(device, [&](unsigned die) { return SetDieEccScrub(device, die, enable, second, third, fourth); });
}

QvSmlReturn QvEcc::GetAerCorrectable(IQvDevice& device, QvSmlAerCorrectable* counters) {
    return ReadAerCounters(device, c_sysfsAerCorrectable, counters->counter,
                           QV_SML_AER_CORRECTABLE_COUNTERS);
}

// file names the AER file to read, either the fatal one or the nonfatal one.
QvSmlReturn QvEcc::GetAerUncorrectable(IQvDevice& device, const char* file, QvSmlAerUncorrectable* counters) {
    return ReadAerCounters(device, file, counters->counter,
                           QV_SML_AER_UNCORRECTABLE_COUNTERS);
}

// The correctable, fatal and nonfatal counters are read in that order, and the first failure is
// returned. Parts read before the failure stay filled in.
QvSmlReturn QvEcc::GetAer(IQvDevice& device, QvSmlAer* aer) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    QvSmlReturn ret = GetAerCorrectable(device, &aer->correctable);
    if (ret != QV_SML_SUCCESS) return ret;
    ret = GetAerUncorrectable(device, c_sysfsAerFatal, &aer->fatal);
    if (ret != QV_SML_SUCCESS) return ret;
    return GetAerUncorrectable(device, c_sysfsAerNonfatal, &aer->nonfatal);
}

}  // namespace qvsml
