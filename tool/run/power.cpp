/*
 * Watches the power side of each selected device on a detached module thread, once a second: board
 * power against a per-device target, the power-brake, PCC and DIDT counters of each die, and each
 * clock's frequency against its deep-sleep status. Run first fixes every device's power target and
 * resets the die counters; if either step fails, the thread ends without checking anything. Each
 * pass compares fresh library readings with the last ones, which are kept in maps keyed by device
 * and die, and reports findings through SaveResult and PrintError. m_counterMutex keeps counter
 * reads from interleaving with OnStop, which switches DIDT counting off and clears it.
 */
#include "tool/run/power.h"

#include <cstring>
#include <string_view>

#include <spdlog/spdlog.h>

namespace qvdiag {

namespace {

const std::string c_powerExceedsLimit = "power exceeds limit";
const std::string c_getPowerFailed = "get power failed";
const std::string c_getPowerLimitFailed = "get power limit failed";
const std::string c_getClocksFailed = "get clocks failed";
const std::string c_powerStateError = "critical power state error";
// The texts that end in a colon and a blank take the counter name behind them, as in "set counter
// failed: Didt".
const std::string c_setCounterFailed = "set counter failed: ";
const std::string c_getCounterFailed = "get counter failed: ";
const std::string c_clearedUnexpected = "cleared counter unexpectedly: ";
const std::string c_warning = "warning ";
const std::string c_critical = "critical ";
const std::string c_xcore = "xcore";
const std::string c_vpue = "vpue";
const std::string c_vpud = "vpud";

// CounterName looks types up with at(), so a type outside these three would throw
// std::out_of_range.
const std::unordered_map<int, std::string> c_counterNameMap = {
    {QV_SML_COUNTER_PCC, "Pcc"}, {QV_SML_COUNTER_DIDT, "Didt"}, {QV_SML_COUNTER_PWRBRK, "Pwrbrk"}};
// Only PCC and DIDT have a result kind here, and CheckErrorType is only reached for those two;
// power-brake findings use QV_DIAG_FW_POWER_BRAKE directly.
const std::unordered_map<int, QvDiagFwExceptionType> c_counterErrorMap = {
    {QV_SML_COUNTER_PCC, QV_DIAG_FW_PCC}, {QV_SML_COUNTER_DIDT, QV_DIAG_FW_DIDT}};

// Watts of the models whose board limit the driver may not report.
const std::unordered_map<std::string_view, unsigned> c_powerFallbackMap = {
    {"QVR350", 450}, {"QVR310", 350}, {"QVR130", 300}, {"QVR120", 280}, {"QVP160", 225}, {"QVR380", 850}};

// Power ways a board may have; a board with more makes the reading fail.
constexpr unsigned c_powerWays = 3;
// A clock at this frequency (MHz) or below is asleep.
constexpr unsigned c_deepsleepMaxMhz = 49;
// PCC and DIDT active for this share of the elapsed time or more is critical.
constexpr float c_activityCritical = 0.03f;

const std::string& CounterName(QvSmlCounterType type) { return c_counterNameMap.at(type); }

}  // namespace

QvDiagPower::QvDiagPower(const std::set<QvDiagDeviceInfo>& devices, std::shared_ptr<QvDiagSmlCalls> sml)
    : QvDiagModule(true), m_devices(devices), m_sml(std::move(sml)) {}

int QvDiagPower::Run() {
    if (m_devices.empty()) {
        spdlog::info("QvDiagPower::Run() no target device..skip..");
        return 0;
    }
    // The || short-circuits, so a failed power target skips the counter setup. Returning ends the
    // thread with no check loop.
    if (SetPowerTarget() != 0 || SetCounters() != 0) {
        spdlog::warn("QvDiagPower::Exit()");
        return 0;
    }
    spdlog::info("QvDiagPower::Run()");
    // Sleep wakes early on Stop(), so the loop ends within one pass of a stop request; m_passes
    // counts the completed passes.
    while (!ShouldStop()) {
        Check();
        ++m_passes;
        Sleep(1000000);
    }
    return 0;
}

// Runs on the thread that calls Stop(). The lock makes it wait for a counter read in progress.
// Every die gets both steps even when one fails, and each failure is saved as a caution result.
void QvDiagPower::OnStop() {
    spdlog::info("QvDiagPower::OnStop()");
    std::lock_guard<std::mutex> lock(m_counterMutex);
    for (const QvDiagDeviceInfo& device : m_devices) {
        for (unsigned die = 0; die < device.dieCount; ++die) {
            SetDidtToggle(device.deviceId, die, 0);
            ClearDidtCounter(device.deviceId, die);
        }
    }
}

int QvDiagPower::GetDpmCounter(int id, unsigned die, QvSmlDpmCounterForAll& counters) {
    // Zeroed first, so a caller sees zeros after a failed read. The lock keeps the read from
    // interleaving with OnStop's clearing.
    std::memset(&counters, 0, sizeof counters);
    std::lock_guard<std::mutex> lock(m_counterMutex);
    QvSmlReturn code = m_sml->GetDieDpmCounter(static_cast<unsigned>(id), die, &counters);
    if (code != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::GetDpmCounter() get GPU#{}-D{} dpm count failed..{}", id, die,
                     static_cast<int>(code));
        return 1;
    }
    return 0;
}

unsigned QvDiagPower::PowerTarget(int id) const {
    auto it = m_powerTarget.find(id);
    return it == m_powerTarget.end() ? 0 : it->second;
}

// A limit from the library is divided by 1000, so 350000 becomes 350, the unit of the fallback
// table. Otherwise the model name is read with strnlen, which stays inside the record even without
// a terminator, and is looked up in the table. A device with neither gets a caution result and the
// loop goes on, so every device is tried, but the 1 returned makes Run end.
int QvDiagPower::SetPowerTarget() {
    int result = 0;
    for (const QvDiagDeviceInfo& device : m_devices) {
        const int id = device.deviceId;
        unsigned limit = 0;
        if (m_sml->GetBoardPowerLimit(static_cast<unsigned>(id), &limit) == QV_SML_SUCCESS) {
            m_powerTarget[id] = limit / 1000;
            continue;
        }
        QvSmlDeviceInfo info{};
        m_sml->GetDeviceInfo(static_cast<unsigned>(id), &info);
        std::string name(info.name, strnlen(info.name, sizeof info.name));
        auto fallback = c_powerFallbackMap.find(name);
        if (fallback != c_powerFallbackMap.end()) {
            m_powerTarget[id] = fallback->second;
            continue;
        }
        spdlog::error("QvDiagPower::Run() device {} is not support.", name);
        PrintError(id, name + " is not support");
        SaveResult(id, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_getPowerLimitFailed, 0});
        PrintError(id, c_getPowerLimitFailed);
        result = 1;
    }
    return result;
}

// The order per die is power brake, PCC, then DIDT. The first failing step returns 1 and leaves
// the later dies and devices untouched.
int QvDiagPower::SetCounters() {
    for (const QvDiagDeviceInfo& device : m_devices) {
        for (unsigned die = 0; die < device.dieCount; ++die) {
            if (ClearPwrbrkCounter(device.deviceId, die) != 0 || ClearPccCounter(device.deviceId, die) != 0 ||
                SetDidtCounter(device.deviceId, die) != 0)
                return 1;
        }
    }
    return 0;
}

void QvDiagPower::CounterStepFailed(int id, const std::string& message) {
    SaveResult(id, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, message, 0});
    PrintError(id, message);
}

int QvDiagPower::ClearPwrbrkCounter(int id, unsigned die) {
    QvSmlReturn code = m_sml->ClearDieCounter(static_cast<unsigned>(id), die, QV_SML_COUNTER_PWRBRK);
    if (code == QV_SML_SUCCESS) return 0;
    spdlog::warn("QvDiagPower::Run() clear GPU#{}-D{} power break counter failed {}.", id, die,
                 static_cast<int>(code));
    CounterStepFailed(id, c_setCounterFailed + CounterName(QV_SML_COUNTER_PWRBRK));
    return 1;
}

int QvDiagPower::ClearPccCounter(int id, unsigned die) {
    QvSmlReturn code = m_sml->ClearDieCounter(static_cast<unsigned>(id), die, QV_SML_COUNTER_PCC);
    if (code != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::ClearPccCounter() clear GPU#{}-D{} pcc failed {}.", id, die,
                     static_cast<int>(code));
        CounterStepFailed(id, c_setCounterFailed + CounterName(QV_SML_COUNTER_PCC));
        return 1;
    }
    // Sets the baselines for elapsed time and for the PCC reading, so the first pass measures from
    // this clear.
    m_lastCheck[id][die] = std::chrono::system_clock::now();
    m_lastPcc[id][die] = 0;
    return 0;
}

int QvDiagPower::ClearDidtCounter(int id, unsigned die) {
    QvSmlReturn code = m_sml->ClearDieCounter(static_cast<unsigned>(id), die, QV_SML_COUNTER_DIDT);
    if (code == QV_SML_SUCCESS) return 0;
    spdlog::warn("QvDiagPower::ClearDidtCounter() clear GPU#{}-D{} didt failed {}.", id, die,
                 static_cast<int>(code));
    CounterStepFailed(id, c_setCounterFailed + CounterName(QV_SML_COUNTER_DIDT));
    return 1;
}

int QvDiagPower::SetDidtToggle(int id, unsigned die, unsigned toggle) {
    QvSmlReturn code = m_sml->SetDieDidtCounterToggle(static_cast<unsigned>(id), die, toggle);
    if (code == QV_SML_SUCCESS) return 0;
    spdlog::warn("QvDiagPower::SetDidtToggle() set GPU#{}-D{} didt toggle {} failed: {}.", id, die, toggle,
                 static_cast<int>(code));
    CounterStepFailed(id, c_setCounterFailed + CounterName(QV_SML_COUNTER_DIDT));
    return 1;
}

// DIDT is cleared before counting is switched on, so it counts from zero; the baseline matches
// that with 0.
int QvDiagPower::SetDidtCounter(int id, unsigned die) {
    if (ClearDidtCounter(id, die) != 0 || SetDidtToggle(id, die, 1) != 0) return 1;
    m_lastDidt[id][die] = 0;
    return 0;
}

void QvDiagPower::Check() {
    for (const QvDiagDeviceInfo& device : m_devices) {
        // Board power is checked once per device; the other three checks run for each die.
        CheckPower(device.deviceId);
        for (unsigned die = 0; die < device.dieCount; ++die) {
            CheckPowerBrake(device.deviceId, die);
            CheckDeepsleep(device.deviceId, die);
            CheckPccAndDidt(device.deviceId, die);
        }
    }
}

void QvDiagPower::CheckPower(int id) {
    // count goes in as the capacity of ways and comes back as the number reported; the sum is
    // bounded by both.
    unsigned count = c_powerWays;
    QvSmlBoardWayElectricInfo ways[c_powerWays] = {};
    if (m_sml->GetBoardPowerInfo(static_cast<unsigned>(id), &count, ways) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckPower() GPU#{} get power failed.", id);
        SaveResult(id, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_getPowerFailed, 0});
        PrintError(id, c_getPowerFailed);
        return;
    }
    uint32_t sum = 0;
    for (unsigned way = 0; way < count && way < c_powerWays; ++way) sum += ways[way].power;
    // For example, ways of 150000, 120000 and 100000 sum to 370000, which gives 370; against a
    // target of 350 that is a warning.
    const unsigned watts = sum / 1000;
    if (watts <= PowerTarget(id)) return;
    spdlog::warn("QvDiagPower::CheckPower() GPU#{}, power {}.", id, watts);
    SaveResult(id, QV_DIAG_FW_POWER_OVER_LIMIT, {QV_DIAG_FW_LEVEL_WARNING, c_powerExceedsLimit, 0});
    PrintError(id, c_powerExceedsLimit);
}

void QvDiagPower::CheckPowerBrake(int id, unsigned die) {
    // The lock stays held through CheckExceptionLevel as well.
    std::lock_guard<std::mutex> lock(m_counterMutex);
    const std::string& name = CounterName(QV_SML_COUNTER_PWRBRK);
    unsigned long reading = 0;
    if (m_sml->GetDieCounter(static_cast<unsigned>(id), die, QV_SML_COUNTER_PWRBRK, &reading) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckPowerBrake() GPU#{}-D{} get pwrbrk failed.", id, die);
        SaveResult(id, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_getCounterFailed + name, 0});
        return;
    }
    uint64_t& last = m_lastPwrbrk[id][die];
    // Only a reading above the last one counts, and it becomes the new baseline, so one growth is
    // reported once. The baseline starts at 0 from the map default, since SetCounters does not set
    // it.
    if (reading <= last) return;
    spdlog::warn("QvDiagPower::CheckPowerBrake() GPU#{}-D{}, pwrbrk {}.", id, die, reading);
    last = reading;
    // While the level is WARNING, each growth is graded by CheckExceptionLevel. Once that method
    // has raised m_powerBrakeLevel to CRITICAL, every later growth on any device is critical at
    // once, because the level is a single member.
    if (m_powerBrakeLevel == QV_DIAG_FW_LEVEL_WARNING) {
        SaveResult(id, QV_DIAG_FW_POWER_BRAKE, {QV_DIAG_FW_LEVEL_WARNING, c_warning + name, reading});
        CheckExceptionLevel(id, die);
        return;
    }
    SaveResult(id, QV_DIAG_FW_POWER_BRAKE, {QV_DIAG_FW_LEVEL_CRITICAL, c_critical + name, reading});
    PrintError(id, c_critical + name);
}

// Escalation needs xcore usage above 90 with the xcore level below its maximum on two calls in a
// row. Calls come only from power-brake growth, and m_highUsage is shared by all devices and dies.
// For example, usage 95 at level 2 of 4 arms it, and the same on the next call makes it critical;
// usage 80 in between resets it. A failed read returns without printing or resetting.
void QvDiagPower::CheckExceptionLevel(int id, unsigned die) {
    const unsigned uid = static_cast<unsigned>(id);
    int usage = 0;
    if (m_sml->GetDieIpUsage(uid, die, QV_SML_USAGE_IP_XCORE, &usage) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckExceptionLevel get GPU#{}-D{} xcore usage failed..", id, die);
        return;
    }
    QvSmlDpmPerfLevel maxLevel{};
    if (m_sml->GetDieAllDpmMaxPerfLevel(uid, die, &maxLevel) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckExceptionLevel get GPU#{}-D{} max dpm level failed..", id, die);
        return;
    }
    QvSmlDpmPerfLevel curLevel{};
    if (m_sml->GetCurrentDieDpmPerfLevel(uid, die, &curLevel) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckExceptionLevel get GPU#{}-D{} cur dpm level failed..", id, die);
        return;
    }
    const std::string& name = CounterName(QV_SML_COUNTER_PWRBRK);
    if (usage <= 90 || curLevel.xcore >= maxLevel.xcore) {
        PrintError(id, c_warning + name);
        m_highUsage = 0;
        return;
    }
    // A stop request only arms the flag, so a run that is ending does not escalate.
    if (ShouldStop() || m_highUsage == 0) {
        m_highUsage = 1;
        return;
    }
    m_powerBrakeLevel = QV_DIAG_FW_LEVEL_CRITICAL;
    SaveResult(id, QV_DIAG_FW_POWER_BRAKE, {QV_DIAG_FW_LEVEL_CRITICAL, c_critical + name, m_lastPwrbrk[id][die]});
    PrintError(id, c_critical + name);
}

void QvDiagPower::CheckDeepsleep(int id, unsigned die) {
    QvSmlClocksFreqForAll frequencies{};
    QvSmlClockStatusForAll status{};
    if (m_sml->GetDieRealClocksFreq(static_cast<unsigned>(id), die, &frequencies, &status) != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckDeepsleep() GPU#{}-D{} get clocks failed.", id, die);
        SaveResult(id, QV_DIAG_FW_POWER_STATE, {QV_DIAG_FW_LEVEL_CAUTION, c_getClocksFailed, 0});
        PrintError(id, c_getClocksFailed);
        return;
    }
    // Each clock kind keeps its own mismatch count per die.
    CheckDeepsleepItem(id, die, frequencies.xcore, status.xcore, c_xcore, m_xcoreMismatch);
    CheckDeepsleepItem(id, die, frequencies.vpue, status.vpue, c_vpue, m_vpueMismatch);
    CheckDeepsleepItem(id, die, frequencies.vpud, status.vpud, c_vpud, m_vpudMismatch);
}

void QvDiagPower::CheckDeepsleepItem(int id, unsigned die, const QvSmlClocksFreq& frequencies,
                                     const QvSmlClockStatus& statuses, const std::string& name,
                                     DieMap<uint64_t>& mismatches) {
    uint64_t& count = mismatches[id][die];
    // The library never reports more values than the record holds; a count
    // beyond it is read no further than the record.
    const unsigned n = frequencies.count < QV_SML_MAX_CLOCK_VALUES ? frequencies.count : QV_SML_MAX_CLOCK_VALUES;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned s = statuses.values[i];
        const unsigned f = frequencies.values[i];
        // A mismatch is status 0 with a frequency of at most 49 MHz, or status 1 with a frequency
        // above it.
        const bool mismatch = (s == 0 && f <= c_deepsleepMaxMhz) || (s == 1 && f > c_deepsleepMaxMhz);
        if (!mismatch) continue;
        // The count rises once per mismatching value, and the first two are tolerated. The third
        // reports critical and returns with the count still above 2, so the next pass reports on
        // its first mismatch. A pass that reports nothing resets the count to 0. For example, two
        // mismatching values give 2 and then 0, while three give a critical result.
        if (++count <= 2) continue;
        spdlog::warn("QvDiagPower::CheckDeepsleep() GPU#{}-D{} check {}{} deepsleep status{} failed.", id, die, name,
                     i, s);
        SaveResult(id, QV_DIAG_FW_POWER_STATE, {QV_DIAG_FW_LEVEL_CRITICAL, c_powerStateError, 0});
        PrintError(id, c_powerStateError);
        return;
    }
    count = 0;
}

// Measures the time since this die's last call, then moves the baseline; the first call measures
// from ClearPccCounter. It runs before the lock in CheckPccAndDidt, so the baseline advances even
// on a pass that stops.
void QvDiagPower::GetElapsedMicroseconds(int id, unsigned die, uint64_t& elapsed) {
    const auto now = std::chrono::system_clock::now();
    auto& last = m_lastCheck[id][die];
    elapsed = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
    last = now;
}

void QvDiagPower::CheckPccAndDidt(int id, unsigned die) {
    uint64_t elapsed = 0;
    GetElapsedMicroseconds(id, die, elapsed);
    std::lock_guard<std::mutex> lock(m_counterMutex);
    // Once the stop has come, OnStop switches DIDT counting off and clears the
    // DIDT counters (before this lock, or while this pass waited for it): a
    // reading now would grade the tool's own doing, so the pass grades none.
    if (ShouldStop()) return;
    // growth is shared by both counters but is only written on success, and CheckErrorType runs
    // only when the read returned 0.
    uint64_t growth = 0;
    if (GetElapsedCount(id, die, QV_SML_COUNTER_PCC, growth, m_lastPcc) == 0)
        CheckErrorType(id, die, QV_SML_COUNTER_PCC, elapsed, growth, m_lastPcc);
    if (GetElapsedCount(id, die, QV_SML_COUNTER_DIDT, growth, m_lastDidt) == 0)
        CheckErrorType(id, die, QV_SML_COUNTER_DIDT, elapsed, growth, m_lastDidt);
}

// A reading at or above the stored one yields the difference as growth. A lower reading means the
// counter went back: it is saved as caution, the baseline is resynced so the next pass grows from
// there, and 1 is returned so the drop is not graded. A failed read saves the stored value.
int QvDiagPower::GetElapsedCount(int id, unsigned die, QvSmlCounterType type, uint64_t& growth,
                                 DieMap<uint64_t>& last) {
    const std::string& name = CounterName(type);
    uint64_t& stored = last[id][die];
    unsigned long reading = 0;
    QvSmlReturn code = m_sml->GetDieCounter(static_cast<unsigned>(id), die, type, &reading);
    if (code != QV_SML_SUCCESS) {
        spdlog::warn("QvDiagPower::CheckPccAndDidt() get GPU#{}-D{} {} failed {}.", id, die, name,
                     static_cast<int>(code));
        SaveResult(id, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_getCounterFailed + name, stored});
        PrintError(id, c_getCounterFailed + name);
        return 1;
    }
    if (reading >= stored) {
        growth = reading - stored;
        stored = reading;
        return 0;
    }
    spdlog::warn("QvDiagPower::CheckPccAndDidt() GPU#{}-D{} unexpectedly cleared {} count.", id, die, name);
    SaveResult(id, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c_clearedUnexpected + name, reading});
    PrintError(id, c_clearedUnexpected + name);
    stored = reading;
    return 1;
}

// The threshold scales with the elapsed time: 2000000 us puts it at 60000.
int QvDiagPower::GradeActivity(uint64_t growth, uint64_t elapsedMicroseconds) {
    // Compared in single precision: 29999 of 1000000 us is CAUTION, 30000 CRITICAL.
    return static_cast<float>(growth) < static_cast<float>(elapsedMicroseconds) * c_activityCritical
               ? QV_DIAG_FW_LEVEL_CAUTION
               : QV_DIAG_FW_LEVEL_CRITICAL;
}

void QvDiagPower::CheckErrorType(int id, unsigned die, QvSmlCounterType type, uint64_t elapsed, uint64_t growth,
                                 DieMap<uint64_t>& last) {
    // No growth means no result and no message.
    if (growth == 0) return;
    const std::string& name = CounterName(type);
    spdlog::warn("QvDiagPower::CheckErrorType() {} us {} in {} us arise on GPU#{}-D{}.", growth, name, elapsed, id,
                 die);
    const bool critical = GradeActivity(growth, elapsed) == QV_DIAG_FW_LEVEL_CRITICAL;
    // Below the threshold, the CAUTION level carries the "warning " prefix. The value is the
    // cumulative reading that GetElapsedCount stored, not the growth.
    const QvDiagFwResult result = {critical ? QV_DIAG_FW_LEVEL_CRITICAL : QV_DIAG_FW_LEVEL_CAUTION,
                                   (critical ? c_critical : c_warning) + name, last[id][die]};
    SaveResult(id, c_counterErrorMap.at(type), result);
    PrintError(id, result.message);
}

}  // namespace qvdiag
