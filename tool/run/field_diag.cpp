/*
 * Runs the field diagnostics over a device set. Run takes the stages in a fixed order, each only
 * when its target enables it: memory test, memory-controller load, stress, PCIe, interconnect. It
 * then closes every die by runtime index. Each stage starts its worker jthreads and joins them
 * before returning, so stages never overlap. All device work goes through the QvFieldDeviceTests
 * table, which QvRuntimeDeviceTests fills with the runtime's tests and whose sleep and clock can
 * be replaced. A nonzero test code becomes a SaveResult entry, and the stress stage pauses the
 * shared recording flag while burns stagger their starts.
 */
#include "tool/run/field_diag.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "validation/bandwidth.h"
#include "validation/gpu_burn.h"
#include "validation/mc_load.h"
#include "validation/mem_test.h"
#include "validation/pcie_diag.h"
#include "validation/qvlk_diag.h"
#include "zr/zr_runtime.h"

namespace qvdiag {

namespace {

// A stress runtime that the configuration left open.
constexpr int c_defaultStressSeconds = 120;
// Each pair of dies copies buffers of 1 GiB both ways during the stress; the
// PCIe and interconnect tests move as much per transfer.
constexpr uint32_t c_stressCopyKib = 1048576;
// The recording pause outlasts the start window by this much.
constexpr unsigned c_recordingGraceSeconds = 5;

}  // namespace

QvFieldDeviceTests QvRuntimeDeviceTests() {
    // QV_BWT_TRANSFER_KIB (1 to 1048576) shrinks the transfers of the PCIe and
    // interconnect tests, whose data checks of 1 GiB take minutes on a
    // simulated host in a sanitizer build; without it they move 1 GiB.
    if (const char* text = std::getenv("QV_BWT_TRANSFER_KIB")) {
        uint32_t kib = 0;
        const char* end = text + std::strlen(text);
        // from_chars must consume the whole string: "2048" leaves at equal to end and sets 2048.
        // "2048x" stops early and "0" fails the range, so both leave the global as it was.
        if (auto [at, ec] = std::from_chars(text, end, kib); ec == std::errc() && at == end && kib >= 1 &&
                                                             kib <= c_stressCopyKib)
            qvval::g_qvBwtTransferKib = kib;
    }
    // Each entry forwards straight to a validation function, with three exceptions: canAccessPeer
    // casts the runtime's return code to int, and sleep and now use the real thread sleep and
    // system clock.
    QvFieldDeviceTests tests;
    tests.memTest = qvval::QvRunMemTest;
    tests.mcLoad = qvval::QvBwtDeviceHbm;
    tests.burn = qvval::QvRunGpuStress;
    tests.copies = qvval::QvBwtDeviceBidirection;
    tests.devicePcie = qvval::QvDevicePcieTest;
    tests.p2pPcie = qvval::QvRunP2pPcieTest;
    tests.qvlk = qvval::QvlkTest;
    tests.canAccessPeer = [](int* canAccess, int a, int b) { return int(zrDeviceCanAccessPeer(canAccess, a, b)); };
    tests.closeDevice = qvval::QvCloseDevice;
    tests.cpuStress = QvRunCpuStress;
    tests.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
    tests.now = [] { return std::chrono::system_clock::now(); };
    return tests;
}

// Elapsed whole seconds are checked only between rounds, so a run can overshoot by up to one
// round. With seconds equal to 0 the loop never starts, because 0 < 0 is false.
void QvRunCpuStress(unsigned seconds) {
    const auto start = std::chrono::system_clock::now();
    // Kept in memory, and the number read from memory, so that the work is
    // done; the values are never used.
    volatile double sum = 0;
    volatile uint64_t number = 1000000007;
    while (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - start).count() <
           int64_t(seconds)) {
        // The divisor is at least 1.001 since sqrt(k + 1.0) is at least 1 from k = 0 on.
        for (int k = 0; k < 100000; ++k) sum = sum + std::sin(k) * std::cos(k) / (std::sqrt(k + 1.0) + 0.001);
        // Trial division from 2 upward, stopping at the first divisor or once d squared passes n;
        // every round repeats the same search.
        const uint64_t n = number;
        uint64_t d = 2;
        while (d * d <= n && n % d != 0) ++d;
        sum = sum + double(d);
    }
}

// Each target part is copied, so Run can fill in the stress runtime and delay window without
// touching the caller's target. Only a reference to recording is kept, so the caller's flag must
// outlive the module.
QvFieldDiag::QvFieldDiag(bool detach, const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target,
                         bool output, std::atomic<bool>& recording, std::shared_ptr<QvFieldOutput> printer,
                         QvFieldDeviceTests tests)
    : QvDiagModule(detach),
      m_devices(devices),
      m_pcie(target.pcie),
      m_qvlk(target.qvlk),
      m_memory(target.memory),
      m_stress(target.stress),
      m_output(std::move(printer)),
      m_recording(recording),
      m_tests(std::move(tests)) {
    m_output->SetPrint(output);
}

// Returns 0 whatever the stages report; failures reach the results only through SaveResult.
int QvFieldDiag::Run() {
    m_output->PrintHint();
    if (m_memory.hbm) RunHbmDiag();
    if (m_memory.mc) RunMcDiag();
    if (m_stress.enabled) {
        // A runtime of 0 or below becomes 120 s before any burn reads it, so a target with runtime
        // -1 burns for 120 s.
        if (m_stress.runtime <= 0) m_stress.runtime = c_defaultStressSeconds;
        // One device has no neighbour to stagger against: its dies start together.
        if (m_devices.size() < 2) m_stress.gpu_max_async_delay = 0;
        RunStressDiag();
    }
    if (m_pcie.enabled) RunPcieDiag();
    if (m_qvlk.enabled) RunQvlkDiag();
    // Dies are closed by runtimeIndex plus die number after all stages, even when none ran: a
    // device with runtimeIndex 4 and 2 dies closes 4 and 5.
    for (const QvDiagDeviceInfo& device : m_devices)
        for (unsigned die = 0; die < device.dieCount; ++die) m_tests.closeDevice(device.runtimeIndex + int(die));
    spdlog::info("QvFieldDiag::Run() try to exit.");
    return 0;
}

// text carries its own leading space: id 3 with " hbm-diag completed" gives "Device3 hbm-diag
// completed".
std::string QvFieldDiag::DeviceLine(int id, const std::string& text) const {
    return "Device" + std::to_string(id) + text;
}

void QvFieldDiag::ForEachDie(const char* start, int (QvFieldDiag::*body)(int, int, int), const char* end) {
    m_output->PrintInfo(start);
    // jthreads join when they go, also when a later thread cannot be started.
    std::vector<std::jthread> threads;
    for (const QvDiagDeviceInfo& device : m_devices)
        for (unsigned die = 0; die < device.dieCount; ++die)
            threads.emplace_back(body, this, device.deviceId, int(die), device.runtimeIndex + int(die));
    // The explicit join makes the end line print only after every die has finished.
    for (std::jthread& thread : threads) thread.join();
    m_output->PrintInfo(end);
}

// For tests that cover the whole set and return one code: every device gets the same kind and
// level, with empty text and 0.
void QvFieldDiag::SaveForAll(QvDiagFwExceptionType kind, int level) {
    for (const QvDiagDeviceInfo& device : m_devices) SaveResult(device.deviceId, kind, {level, "", 0});
}

void QvFieldDiag::RunHbmDiag() {
    ForEachDie("start hbm-diag...", &QvFieldDiag::QvDeviceHbmDiag, "hbm-diag completed\n");
}

// Only die 0 prints the per-device line, so a two-die device shows one line. Every failing die
// saves its own critical entry, so a device can get one entry per die.
int QvFieldDiag::QvDeviceHbmDiag(int id, int die, int runtimeIndex) {
    const int r = m_tests.memTest(unsigned(id), unsigned(die), unsigned(runtimeIndex), m_memory.test_indexes);
    if (die == 0) m_output->PrintInfo(DeviceLine(id, " hbm-diag completed"));
    if (r != 0) {
        spdlog::error("QvFieldDiag::Run() hbm-diag error {}", r);
        SaveResult(id, QV_DIAG_FW_HBM_DIAG, {QV_DIAG_FW_LEVEL_CRITICAL, "", 0});
    }
    return r;
}

void QvFieldDiag::RunMcDiag() {
    ForEachDie("start memory-controller-diag...", &QvFieldDiag::QvDeviceMcDiag, "memory-controller-diag completed\n");
}

// Sums the return codes of all rounds; any nonzero sum saves one critical entry for the device.
int QvFieldDiag::QvDeviceMcDiag(int id, int die, int runtimeIndex) {
    const int cycles = m_memory.mc_stress_cycles;
    int sum = 0;
    auto round = [&] {
        sum += m_tests.mcLoad(unsigned(id), unsigned(die), unsigned(runtimeIndex), 1);
        m_tests.sleep(std::chrono::seconds(1));
    };
    if (die == 0) m_output->PrintInfo(DeviceLine(id, " mc-stress.."));
    const auto t0 = m_tests.now();
    // At least one round always runs, even when cycles is 0 or negative. The first round runs
    // alone and is timed so that die 0 can estimate the rest.
    round();
    if (die == 0 && cycles >= 2) {
        const uint32_t seconds = uint32_t(std::chrono::duration_cast<std::chrono::seconds>(m_tests.now() - t0).count());
        // The estimate is (cycles - 1) times the first round's seconds, the 1 s pause included,
        // divided by 60 and plus 1. For 5 cycles with a 30 s first round: 4 * 30 / 60 + 1 = 3
        // minutes. For 3 cycles of 10 s: 20 / 60 + 1 = 1.
        const uint32_t minutes = (uint32_t(cycles - 1) * seconds) / 60 + 1;
        m_output->PrintInfo(DeviceLine(id, " mc-stress will take approximately ~" + std::to_string(minutes) +
                                               " minutes"));
    }
    for (int i = 1; i < cycles; ++i) round();
    if (die == 0) m_output->PrintInfo(DeviceLine(id, " mc-stress completed"));
    if (sum != 0) {
        spdlog::error("QvFieldDiag::Run() mc-stress error {}", sum);
        SaveResult(id, QV_DIAG_FW_MEMORY_CONTROLLER_DIAG, {QV_DIAG_FW_LEVEL_CRITICAL, "", 0});
    }
    return sum;
}

// Starts all stress work at once and joins it: a burn per die, a recording controller per device,
// the CPU threads, and a copy thread per die pair that can reach its peer.
void QvFieldDiag::RunStressDiag() {
    m_output->PrintInfo("start gpu-stress-diag...");
    std::vector<std::jthread> threads;
    for (const QvDiagDeviceInfo& device : m_devices) {
        for (unsigned die = 0; die < device.dieCount; ++die)
            threads.emplace_back(&QvFieldDiag::QvDeviceStress, this, device.deviceId, int(die),
                                 device.runtimeIndex + int(die));
        // One controller per device, not per run: each one clears the shared flag, sleeps for
        // window plus 5 s, then sets it again.
        threads.emplace_back(&QvFieldDiag::TempRecordController, this);
    }
    // A local copy, so the CPU defaults filled in below stay out of m_stress, which the burn
    // threads read.
    QvDiagStressTarget stress = m_stress;
    if (stress.cpu_stress_enable) {
        // A CPU runtime of 0 follows the GPU runtime, such as 120 s. A thread count of 0 means
        // hardware_concurrency, which is itself 0 when unknown, and then no CPU thread starts.
        if (stress.cpu_stress_runtime == 0) stress.cpu_stress_runtime = unsigned(stress.runtime);
        if (stress.cpu_stress_threads == 0) stress.cpu_stress_threads = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < stress.cpu_stress_threads; ++i)
            threads.emplace_back(m_tests.cpuStress, stress.cpu_stress_runtime);
    }
    if (stress.d2d_stress_enable) {
        qvval::QvForEachDiePair(m_devices, false, [&](const qvval::QvDiagDieInfo& a, const qvval::QvDiagDieInfo& b) {
            int can = 0;
            // A failing query is logged and the pair skipped; a pair gets a copy thread only when
            // the query succeeds and reports access.
            if (int c = m_tests.canAccessPeer(&can, a.runtimeIndex, b.runtimeIndex); c != 0) {
                spdlog::error("RunStressDiag::zrDeviceCanAccessPeer failed: {}", c);
            } else if (can) {
                // Copies with 1 GiB buffers for the whole stress runtime; the thread drops the
                // float result.
                threads.emplace_back(m_tests.copies, a.runtimeIndex, b.runtimeIndex, c_stressCopyKib,
                                     uint32_t(stress.runtime));
            } else {
                spdlog::info("RunStressDiag::zrDeviceCanAccessPeer src:GPU#{}-D{}, dst:GPU#{}-D{} peer can not access",
                             a.deviceId, a.die, b.deviceId, b.die);
            }
            return 0;
        });
    }
    for (std::jthread& thread : threads) thread.join();
    m_output->PrintInfo("gpu-stress-diag completed\n");
}

// Waits out this die's random delay first, then burns only the seconds left, so each die stops
// about runtime seconds after its thread starts.
int QvFieldDiag::QvDeviceStress(int id, int die, int runtimeIndex) {
    const int seconds = QvDeviceStressRealRuntime();
    spdlog::info("QvDeviceStress::QvRunGpuStress() zeluDeviceId {}, actual runtime {}s", runtimeIndex, seconds);
    const int r = m_tests.burn(unsigned(id), unsigned(die), unsigned(runtimeIndex), m_stress, unsigned(seconds));
    if (die == 0) m_output->PrintInfo(DeviceLine(id, " gpu-stress-diag completed"));
    if (r != 0) {
        spdlog::error("QvFieldDiag::Run() stress error {}", r);
        SaveResult(id, QV_DIAG_FW_GPU_STRESS, {QV_DIAG_FW_LEVEL_WARNING, "", 0});
    }
    // A negative burn code still saves a warning but returns 0; only positive codes return 1.
    return r > 0 ? 1 : 0;
}

// With runtime 120 and window 60, a drawn delay of 25 sleeps 25 s and returns 95. A delay at or
// above runtime returns the full runtime without sleeping: runtime 10, window 30 and delay 12
// return 10.
int QvFieldDiag::QvDeviceStressRealRuntime() {
    const unsigned runtime = unsigned(m_stress.runtime);
    const unsigned window = m_stress.gpu_max_async_delay;
    unsigned delay = 0;
    if (runtime != 0 && window != 0) {
        std::random_device device("default");
        std::mt19937 generator(device());
        // The draw is inclusive at both ends, 0 to window.
        delay = std::uniform_int_distribution<unsigned>(0, window)(generator);
    }
    if (delay >= runtime) return int(runtime);
    m_tests.sleep(std::chrono::seconds(delay));
    return int(runtime - delay);
}

// Recording stays off for window plus 5 s, which outlasts the longest delay a die can draw. With
// no runtime or no window, no die waits and the flag is left alone.
void QvFieldDiag::TempRecordController() {
    const unsigned window = m_stress.gpu_max_async_delay;
    if (m_stress.runtime == 0 || window == 0) return;
    m_recording = false;
    m_tests.sleep(std::chrono::seconds(window + c_recordingGraceSeconds));
    m_recording = true;
}

// The per-device test runs first, with one warning per failing device. Then the test across the
// whole set runs, and its single code marks every device, so a device failing both gets two PCIe
// entries.
void QvFieldDiag::RunPcieDiag() {
    m_output->PrintInfo("start pcie-diag...");
    for (const QvDiagDeviceInfo& device : m_devices)
        if (m_tests.devicePcie(device, m_pcie) != 0)
            SaveResult(device.deviceId, QV_DIAG_FW_PCIE_DIAG, {QV_DIAG_FW_LEVEL_WARNING, "", 0});
    m_output->PrintInfo("start p2p-pcie-diag...");
    if (m_tests.p2pPcie(m_devices, m_pcie) != 0) SaveForAll(QV_DIAG_FW_PCIE_DIAG, QV_DIAG_FW_LEVEL_WARNING);
    m_output->PrintInfo("p2p-pcie-diag completed");
    m_output->PrintInfo("pcie-diag completed\n");
}

void QvFieldDiag::RunQvlkDiag() {
    m_output->PrintInfo("start qvlk-diag...");
    // The interconnect test returns one code for the whole set, so a failure marks every device.
    if (m_tests.qvlk(m_devices, m_qvlk) != 0) SaveForAll(QV_DIAG_FW_QVLK_DIAG, QV_DIAG_FW_LEVEL_WARNING);
    m_output->PrintInfo("qvlk-diag completed\n");
}

}  // namespace qvdiag
