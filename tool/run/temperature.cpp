/*
 * Implements the temperature module. Run clears every die's CTF counter, then repeats passes of
 * CheckTemperature, sleeping between them, until ShouldStop. Each pass visits every device and die
 * in set order. For each die it checks the throttle-reason mask, the CTF counter and the
 * temperature, saving a result and printing a line for each finding. RecordTemperature keeps the
 * hottest and coolest hot-spot reading of the pass in member fields. CheckTemperature compares
 * them against m_tempDiff and then resets them, so the spread never spans passes. All library
 * access goes through the injected QvDiagSmlCalls.
 */
#include "tool/run/temperature.h"

#include <string>
#include <unordered_map>

#include <spdlog/spdlog.h>

namespace qvdiag {

namespace {

const std::string c_getThrottleReasonFailed = "get clocks throttle reason failed";
const std::string c_getTempFailed = "get temperature info failed";
const std::string c_ctfStr = "critical temperature fault";

// SaveClocksThrottleReason looks texts up with at(), so every type in c_throttleBits needs an
// entry here or the lookup throws.
const std::unordered_map<int, std::string> c_throttleReasonMap = {
    {QV_DIAG_FW_POWER_OVER_LIMIT, "power exceeds limit"},
    {QV_DIAG_FW_CHIP_TEMPERATURE, "chip temperature exceeds limit"},
    {QV_DIAG_FW_VR_TEMPERATURE, "vr temperature exceeds limit"},
    {QV_DIAG_FW_HBM_TEMPERATURE, "hbm temperature exceeds limit"},
    {QV_DIAG_FW_BOARD_TEMPERATURE, "board temperature exceeds limit"}};

// The throttle-reason bits that are findings, in the order they are saved.
struct QvThrottleBit {
    unsigned long long bit;
    QvDiagFwExceptionType type;
};
// A mask of 0x0C saves a power finding, then a chip-temperature finding, in this table's order.
constexpr QvThrottleBit c_throttleBits[] = {{0x4, QV_DIAG_FW_POWER_OVER_LIMIT},
                                            {0x8, QV_DIAG_FW_CHIP_TEMPERATURE},
                                            {0x10, QV_DIAG_FW_VR_TEMPERATURE},
                                            {0x20, QV_DIAG_FW_HBM_TEMPERATURE},
                                            {0x40, QV_DIAG_FW_BOARD_TEMPERATURE}};

}  // namespace

QvDiagTemperature::QvDiagTemperature(const std::set<QvDiagDeviceInfo>& devices, int tempDiff,
                                     std::atomic<bool>& recording, std::shared_ptr<QvDiagSmlCalls> sml)
    : QvDiagModule(true), m_devices(devices), m_tempDiff(tempDiff), m_recording(recording), m_sml(std::move(sml)) {}

int QvDiagTemperature::Run() {
    // With no devices, Run returns at once: no counters are cleared and no pass runs.
    if (m_devices.empty()) {
        spdlog::info("QvDiagTemperature::Run() no target device..skip..");
        return 0;
    }
    ClearCtf();
    spdlog::info("QvDiagTemperature::Run()");
    while (!ShouldStop()) {
        CheckTemperature();
        // Atomic, because Passes() may be read by another thread while this loop runs.
        ++m_passes;
        Sleep(1000000);
    }
    return 0;
}

void QvDiagTemperature::ClearCtf() {
    for (const QvDiagDeviceInfo& device : m_devices) {
        for (unsigned die = 0; die < device.dieCount; ++die) {
            QvSmlReturn code = m_sml->ClearDieCounter(static_cast<unsigned>(device.deviceId), die, QV_SML_COUNTER_CTF);
            // A failed clear is only logged; the passes still start.
            if (code != QV_SML_SUCCESS)
                spdlog::warn("QvDiagTemperature::ClearCtf() GPU#{}-D{} failed {}.", device.deviceId, die,
                             static_cast<int>(code));
        }
    }
    Sleep(1000000);
}

void QvDiagTemperature::CheckTemperature() {
    for (const QvDiagDeviceInfo& device : m_devices) {
        for (unsigned die = 0; die < device.dieCount; ++die) {
            CheckClocksThrottleReason(device.deviceId, die);
            CheckCtf(device.deviceId, die);
            RecordTemperature(device.deviceId, die);
        }
    }
    // A spread needs two dies: one die alone never warns against itself.
    if (m_recorded >= 2 && m_highest - m_lowest >= m_tempDiff * 100) {
        // tempDiff is in degrees and readings are in hundredths: with tempDiff 5 the threshold is
        // 500, so a highest of 6250 and a lowest of 5700 (a spread of 550) warn.
        spdlog::warn(
            "QvDiagTemperature::CheckTemperature() temperature difference is greater than {}C\nGPU#{}-D{} "
            "temperature: {}, GPU#{}-D{} temperature: {}, unit: degress 0.01C",
            m_tempDiff, m_hottestId, m_hottestDie, m_highest, m_coolestId, m_coolestDie, m_lowest);
        const std::string message =
            "temperature difference with device" + std::to_string(m_coolestId) + " >= " + std::to_string(m_tempDiff);
        // The finding is saved against the hottest device only; the message names the coolest
        // device's id.
        SaveResult(m_hottestId, QV_DIAG_FW_TEMPERATURE_DIFFERENCE, {QV_DIAG_FW_LEVEL_WARNING, message, 0});
        PrintError(m_hottestId, message);
    }
    ResetExtremes();
}

void QvDiagTemperature::ResetExtremes() {
    m_hottestId = -1;
    m_hottestDie = -1;
    // The first recorded reading of a pass replaces both extremes unless it lies outside
    // -10000..20000.
    m_highest = -10000;
    m_coolestId = -1;
    m_coolestDie = -1;
    m_lowest = 20000;
    m_recorded = 0;
}

void QvDiagTemperature::CheckClocksThrottleReason(int id, unsigned die) {
    unsigned long long mask = 0;
    // On failure the mask is not examined for this die in this pass.
    if (m_sml->GetDieCurrentClocksThrottleReason(static_cast<unsigned>(id), die, &mask) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagTemperature::CheckClocksThrottleReason() GPU#{}-D{} get clocks throttle reason failed.",
                     id, die);
        SaveResult(id, QV_DIAG_FW_TEMPERATURE_API_FAILURE,
                   {QV_DIAG_FW_LEVEL_CAUTION, c_getThrottleReasonFailed, 0});
        PrintError(id, c_getThrottleReasonFailed);
        return;
    }
    // Bit 0x1 alone is no finding.
    if (mask == 0 || mask == 1) return;
    spdlog::warn("QvDiagTemperature::CheckClocksThrottleReason() GPU#{}-D{}, clocks throttle reason {}.", id, die,
                 mask);
    // Bits outside the five in the table are only logged: a mask of 0x3 passes the check above but
    // saves nothing.
    for (const QvThrottleBit& bit : c_throttleBits) SaveClocksThrottleReason(id, mask, bit.bit, bit.type);
}

void QvDiagTemperature::SaveClocksThrottleReason(int id, unsigned long long mask, unsigned long long bit,
                                                 QvDiagFwExceptionType type) {
    if ((mask & bit) == 0) return;
    const std::string& text = c_throttleReasonMap.at(type);
    SaveResult(id, type, {QV_DIAG_FW_LEVEL_WARNING, text, 0});
    PrintError(id, text);
}

void QvDiagTemperature::CheckCtf(int id, unsigned die) {
    unsigned long count = 0;
    if (m_sml->GetDieCounter(static_cast<unsigned>(id), die, QV_SML_COUNTER_CTF, &count) != QV_SML_SUCCESS) {
        // Consecutive failures are reported once, until some die reads again.
        if (m_ctfReport) {
            spdlog::warn("QvDiagTemperature::CheckCtf() GPU#{}-D{} get ctf count failed.", id, die);
            SaveResult(id, QV_DIAG_FW_TEMPERATURE_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_getTempFailed, 0});
            PrintError(id, c_getTempFailed);
        }
        m_ctfReport = false;
        return;
    }
    // Any successful read re-arms reporting. The flag is shared by all dies, so one die's failure
    // also silences another's until then.
    m_ctfReport = true;
    if (count == 0) return;
    spdlog::warn("QvDiagTemperature::CheckCtf() GPU#{}-D{} critical temperature fault.", id, die);
    // The count travels as the result value. Nothing here clears the counter after Run starts, so
    // a non-zero count is saved again on each pass.
    SaveResult(id, QV_DIAG_FW_CTF, {QV_DIAG_FW_LEVEL_CRITICAL, c_ctfStr, count});
    PrintError(id, c_ctfStr);
}

void QvDiagTemperature::RecordTemperature(int id, unsigned die) {
    // The per-die query writes only the fields the die reports.
    constexpr int n = QV_SML_TEMPERATURE_NOT_REPORTED;
    static_assert(sizeof(QvSmlTemperature) == 13 * sizeof(int), "every field preset");
    QvSmlTemperature t = {n, n, n, n, n, n, n, n, n, n, n, n, n};
    if (m_sml->GetDieTemperature(static_cast<unsigned>(id), die, &t) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagTemperature::CheckTemperature() GPU#{}-D{} get temperature failed.", id, die);
        SaveResult(id, QV_DIAG_FW_TEMPERATURE_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_getTempFailed, 0});
        PrintError(id, c_getTempFailed);
        return;
    }
    // Failures above are reported even while recording is off; only the spread bookkeeping waits
    // for it.
    if (!m_recording.load()) return;
    spdlog::debug(
        "QvDiagTemperature::RecordTemperature() GPU#{}-D{}, hotspot: {}, soc: {}, core: {}, boardEdge0: {}, "
        "boardEdge1: {}, emcRemote: {}",
        id, die, t.hotspot, t.soc, t.core, t.localSensor1, t.localSensor2, t.emcRemote);
    // The library's invalid value is no temperature: it takes no part in the spread.
    if (t.hotspot == QV_SML_TEMPERATURE_NOT_REPORTED) return;
    ++m_recorded;
    // Strict comparisons: on a tie the die seen first in set order stays the hottest or coolest.
    if (t.hotspot > m_highest) {
        m_highest = t.hotspot;
        m_hottestId = id;
        m_hottestDie = static_cast<int>(die);
    }
    if (t.hotspot < m_lowest) {
        m_lowest = t.hotspot;
        m_coolestId = id;
        m_coolestDie = static_cast<int>(die);
    }
}

}  // namespace qvdiag
