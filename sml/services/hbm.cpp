/*
 * Reads each HBM value from one driver source: the driver data interface (bandwidth, training
 * status), files of die 0's or the given die's interface directory (monitor ratio, AC timing,
 * temperatures), or the controller command file "hbm_ctrl" of die 0. The memory type comes from
 * the chip model alone. Controller reads go through AskController, which writes a command line and
 * then reads the same file back, so the answer belongs to the last command written; setters only
 * write. SetHbmCtrlRwCounter and TriggerHbmCtrlSeflRepair first fetch the controller information
 * to check the index, a full round trip before their write. Entry points without a die use die 0.
 */
#include "sml/services/hbm.h"

#include <string>
#include <string_view>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/services/tag_text.h"

namespace qvsml {
namespace {

// Files of die 0's interface directory.
constexpr const char* c_sysfsHbmMonitorRatio = "showhbmratio";
constexpr const char* c_sysfsDumpHbmAcTiming = "hbm_ac_timing";
constexpr const char* c_sysfsHbmTemp = "showhbmtemp";
constexpr const char* c_sysfsHbmCtrl = "hbm_ctrl";

// Names looked up as parts of keys, not as whole keys, in the bandwidth text.
constexpr const char* c_requestBandwidthKey = "mc_request_bandwidth";
constexpr const char* c_responseBandwidthKey = "mc_response_bandwidth";

// Commands of "hbm_ctrl".
constexpr int c_ctrlInfo = 0;
constexpr int c_ctrlEcsLog = 1;
constexpr int c_ctrlRwCounter = 2;
constexpr int c_ctrlSelfRepair = 3;
constexpr int c_ctrlClearRwCounter = 4;
// Sub-commands: the third number of a counter or self-repair line, after the controller index, as
// in FormatLine(command, controller, sub, ...).
constexpr int c_rwCounterSet = 1;
constexpr int c_selfRepairStatus = 1;
constexpr int c_selfRepairStart = 2;

// The record sizes less one, the room for the flattened text.
constexpr std::size_t c_hbmTempChars = QV_SML_HBM_TEMP_SIZE - 1;
constexpr std::size_t c_ecsLogChars = QV_SML_HBM_ECS_LOG_SIZE - 1;

// Every controller operation checks this, directly or through GetHbmCtrlInfo, so a virtual
// function or another series never touches "hbm_ctrl".
bool ServesController(const IQvDevice& device) { return device.IsQvr410Series() && !device.IsVf(); }

// One counter line: up to three signed values after the first colon, in
// order, stopping at the first that does not convert; -1 for the others.
void ParseCounterLine(std::string_view line, long long (&values)[QV_SML_HBM_RW_COUNTER_VALUES]) {
    // Preset so that a line with fewer values, or none, leaves -1 in the slots not read.
    for (long long& value : values) value = -1;
    std::string_view rest = AfterColon(line);
    // A failed conversion leaves -1 in this slot and in every later one.
    for (long long& value : values) {
        long long read = 0;
        if (ScanInteger(rest, read) != QvScan::Ok) break;
        value = read;
    }
}

// The decimal int after the line's first "=" ("status=1", "status= 1").
QvSmlReturn ParseSelfRepairStatus(std::string_view line, int& status) {
    // A line without '=' is a driver text error, and so is a value after it that does not convert.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return QV_SML_SYSFS_ERROR;
    return stoi_nt(std::string(line.substr(equals + 1)), status) ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

}  // namespace

QvSmlReturn QvHbm::GetDieHbmBandWidth(IQvDevice& device, unsigned die, QvSmlHbmBandwidth* bandwidth) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;  // the keys are views into it
    QvSmlReturn rc = device.FetchDriverData(die, SELVO_SMI_SHOWMCBANDWIDTH, text);
    if (rc != QV_SML_SUCCESS) return rc;
    std::vector<QvKeyFirst<int>> entries;
    rc = ParseKeyFirstValues(text, entries);
    if (rc != QV_SML_SUCCESS) return rc;
    // Refused before any lookup, so the caller's record is never partly written.
    if (entries.size() < 2) return QV_SML_SYSFS_ERROR;
    // The first key (text order) that holds the name; 0 when none.
    int request = 0, response = 0;
    FindByKeyPart(entries, c_requestBandwidthKey, request);
    FindByKeyPart(entries, c_responseBandwidthKey, response);
    bandwidth->requestBandwidth = request;
    bandwidth->responseBandwidth = response;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::GetHbmBandWidth(IQvDevice& device, QvSmlHbmBandwidth* bandwidth) {
    return GetDieHbmBandWidth(device, 0, bandwidth);
}

QvSmlReturn QvHbm::GetHbmMonitorRatio(IQvDevice& device, QvSmlHbmMonitorRatio* ratio) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The read fills these in order through ExtractValueStrByColon; they are copied to value0,
    // value1 and value2 only after it succeeds.
    int values[3] = {};
    const QvSmlReturn rc =
        QvAttributes::OfDie(device, 0).Read(c_sysfsHbmMonitorRatio, ExtractValueStrByColon, values[0], values[1],
                                            values[2]);
    if (rc != QV_SML_SUCCESS) return rc;
    ratio->value0 = values[0];
    ratio->value1 = values[1];
    ratio->value2 = values[2];
    // In 64 bits: three driver ints must not overflow the denominator.
    const long long denominator = static_cast<long long>(values[1]) + values[2] - 2LL * values[0];
    // Example: values 2, 10, 6 give 10 + 6 - 4 = 12 and a ratio of 2 / 12, about 0.167; a zero
    // denominator gives 0 instead of a division by zero.
    ratio->ratio = denominator == 0 ? 0.0f : static_cast<float>(values[0]) / static_cast<float>(denominator);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::GetDieHbmTrainStatus(IQvDevice& device, unsigned die, QvSmlHbmTrainStatus* status) {
    // The parsed key-value text goes into status->text, bounded by the array's size; the parser's
    // code is the result.
    return FetchAndParse(device, die, SELVO_SMI_SHOWHBMTRAINSTATUS,
                         [&](std::string_view text) { return GetKVData(text, status->text, sizeof status->text); });
}

QvSmlReturn QvHbm::GetHbmTrainStatus(IQvDevice& device, QvSmlHbmTrainStatus* status) {
    return GetDieHbmTrainStatus(device, 0, status);
}

QvSmlReturn QvHbm::DumpDieHbmAcTiming(IQvDevice& device, unsigned die, QvSmlHbmAcTimingData* timing) {
    // The AC timing file is read only on a physical function of the R410 series; others are
    // refused before any read.
    if (device.IsVf() || !device.IsQvr410Series()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(device, die).Read(c_sysfsDumpHbmAcTiming, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return GetKVData(text, timing->text, sizeof timing->text);
}

QvSmlReturn QvHbm::DumpHbmAcTiming(IQvDevice& device, QvSmlHbmAcTimingData* timing) {
    return DumpDieHbmAcTiming(device, 0, timing);
}

QvSmlReturn QvHbm::GetHbmTemp(IQvDevice& device, QvSmlHbmTemp* temp) {
    const QvAttributes die0 = QvAttributes::OfDie(device, 0);
    // Checked first so that a missing file reports not supported instead of a read error.
    if (!die0.Exists(c_sysfsHbmTemp)) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = die0.Read(c_sysfsHbmTemp, text);
    if (rc != QV_SML_SUCCESS) return rc;
    CopyTruncated(temp->text, FlattenTagLines(text).substr(0, c_hbmTempChars));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::GetMemoryType(IQvDevice& device, QvSmlMemoryType* type) {
    // The first matching model wins; every other model is reported as OTHER, and the call never
    // fails.
    if (device.IsQvp190()) *type = QV_SML_MEMORY_TYPE_QVP190;
    else if (device.IsQvr410() || device.IsQvr410u()) *type = QV_SML_MEMORY_TYPE_QVR410;
    else *type = QV_SML_MEMORY_TYPE_OTHER;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::AskController(IQvDevice& device, const std::string& command, std::string& answer) {
    // The command and its answer share one path: the write selects what the following read
    // returns.
    const std::string path = QvAttributes::OfDie(device, 0).Path(c_sysfsHbmCtrl);
    const QvSmlReturn rc = m_files->Write(path, command);
    // A failed write skips the read, leaving the answer as it was passed in.
    if (rc != QV_SML_SUCCESS) return rc;
    return m_files->Read(path, answer);
}

QvSmlReturn QvHbm::GetHbmCtrlInfo(IQvDevice& device, QvSmlHbmCtrlInfo* info) {
    if (!ServesController(device)) return QV_SML_NOT_SUPPORTED;
    std::string answer;
    // Command 0 alone; the values after the answer's colons go to mcCount and infoValue, in that
    // order.
    const QvSmlReturn rc = AskController(device, FormatLine(c_ctrlInfo), answer);
    if (rc != QV_SML_SUCCESS) return rc;
    return ParseLines(answer, ExtractValueStrByColon, info->mcCount, info->infoValue);
}

QvSmlReturn QvHbm::GetHbmCtrlEcsLog(IQvDevice& device, QvSmlHbmCtrlEcsLog* log) {
    if (!ServesController(device)) return QV_SML_NOT_SUPPORTED;
    std::string answer;
    const QvSmlReturn rc = AskController(device, FormatLine(c_ctrlEcsLog), answer);
    if (rc != QV_SML_SUCCESS) return rc;
    CopyTruncated(log->text, FlattenTagLines(answer).substr(0, c_ecsLogChars));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::GetHbmCtrlRwCounter(IQvDevice& device, QvSmlHbmCtrlRwCounterForMc* records, unsigned* count) {
    if (!ServesController(device)) return QV_SML_NOT_SUPPORTED;
    std::string answer;
    const QvSmlReturn rc = AskController(device, FormatLine(c_ctrlRwCounter), answer);
    if (rc != QV_SML_SUCCESS) return rc;
    *count = QV_SML_HBM_RW_COUNTER_RECORDS;
    QvLines lines(answer);
    // One line per counter: all of record 0's QV_SML_HBM_RW_COUNTERS lines, then those of the next
    // record; the values after each line's colon fill one counter entry.
    for (unsigned i = 0; i < QV_SML_HBM_RW_COUNTER_RECORDS; ++i) {
        records[i].count = QV_SML_HBM_RW_COUNTERS;
        for (auto& entry : records[i].counters) {
            const std::string_view* line = lines.Next();
            if (!line) return QV_SML_SYSFS_ERROR;  // the entries read so far stay
            ParseCounterLine(*line, entry);
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::CheckController(IQvDevice& device, int controller) {
    QvSmlHbmCtrlInfo info{};
    const QvSmlReturn rc = GetHbmCtrlInfo(device, &info);
    if (rc != QV_SML_SUCCESS) return rc;
    // Example: an mcCount of 2 accepts 0 and 1 and refuses -1 and 2 as invalid input.
    return controller < 0 || controller >= info.mcCount ? QV_SML_INVALID_INPUT : QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::SetHbmCtrlRwCounter(IQvDevice& device, int controller, unsigned long value) {
    const QvSmlReturn rc = CheckController(device, controller);
    if (rc != QV_SML_SUCCESS) return rc;
    // No answer is read: the write alone sets the counter of one controller to value, and the
    // write's code is the result.
    return m_files->Write(QvAttributes::OfDie(device, 0).Path(c_sysfsHbmCtrl),
                          FormatLine(c_ctrlRwCounter, controller, c_rwCounterSet, value));
}

QvSmlReturn QvHbm::ClearHbmCtrlRwCounter(IQvDevice& device) {
    if (!ServesController(device)) return QV_SML_NOT_SUPPORTED;
    // Command 4 alone, with no controller index: it clears the counters without a check of
    // mcCount.
    return m_files->Write(QvAttributes::OfDie(device, 0).Path(c_sysfsHbmCtrl), FormatLine(c_ctrlClearRwCounter));
}

QvSmlReturn QvHbm::GetHbmCtrlSeflRepairStatus(IQvDevice& device, QvSmlSelfRepairStatus* status) {
    QvSmlHbmCtrlInfo info{};
    QvSmlReturn rc = GetHbmCtrlInfo(device, &info);
    if (rc != QV_SML_SUCCESS) return rc;
    // One status per controller the driver reports, as many as the record holds.
    const unsigned reported = static_cast<unsigned>(info.mcCount);
    status->mcCount = reported < QV_SML_HBM_MAX_CONTROLLERS ? reported : QV_SML_HBM_MAX_CONTROLLERS;
    // Each controller takes its own command and answer round trip; the first failure ends the
    // loop, leaving the earlier statuses stored and mcCount already set.
    for (unsigned i = 0; i < status->mcCount; ++i) {
        std::string answer;
        rc = AskController(device, FormatLine(c_ctrlSelfRepair, i, c_selfRepairStatus), answer);
        if (rc != QV_SML_SUCCESS) return rc;
        QvLines lines(answer);
        // Only the first line of each answer is parsed.
        const std::string_view* line = lines.Next();
        if (!line) return QV_SML_SYSFS_ERROR;
        rc = ParseSelfRepairStatus(*line, status->status[i]);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvHbm::TriggerHbmCtrlSeflRepair(IQvDevice& device, int controller) {
    const QvSmlReturn rc = CheckController(device, controller);
    if (rc != QV_SML_SUCCESS) return rc;
    // The write only starts the repair; its status is read through GetHbmCtrlSeflRepairStatus.
    return m_files->Write(QvAttributes::OfDie(device, 0).Path(c_sysfsHbmCtrl),
                          FormatLine(c_ctrlSelfRepair, controller, c_selfRepairStart));
}

}  // namespace qvsml
