// Rules of the C API frame that hold for every family: the objects built at
// initialisation, calls during a forced rediscovery, the service set, the
// caller's room, and no exception reaching the caller.

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "sml/api/api_frame.h"
#include "sml/services/service_manager.h"
#include "sml/services/version.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

// Before the library has discovered anything, and after a discovery that found
// nothing, the objects that discovery builds do not exist: the functions that
// need them say so instead of using them.
TEST(ApiWithoutObjectsTest, FunctionsNeedingDiscoveredObjectsGiveNoDevices) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    QvSmlGpuTopologyLevel level{};
    unsigned value = 0;
    unsigned mask[1] = {};
    char text[16] = {};
    static QvSmlProcessInfo records[1];
    static QvSmlProcessInfo_v3 records3[1];
    QvSmlSelvoLinkRemoteInfo peer{};
    const Case cases[] = {
        {"qvSmlGetDeviceTopology", [&] { return qvSmlGetDeviceTopology(0, 1, &level); }},
        {"qvSmlGetDeviceDistance", [&] { return qvSmlGetDeviceDistance(0, 1, &value); }},
        {"qvSmlGetCpuAffinity", [&] { return qvSmlGetCpuAffinity(0, 1, mask); }},
        {"qvSmlGetNodeAffinity", [&] { return qvSmlGetNodeAffinity(0, 1, mask); }},
        {"qvSmlSetCpuAffinity", [&] { return qvSmlSetCpuAffinity(0); }},
        {"qvSmlClearCpuAffinity", [&] { return qvSmlClearCpuAffinity(0); }},
        {"qvSmlGetCpuAffinityStr", [&] { return qvSmlGetCpuAffinityStr(0, sizeof text, text); }},
        {"qvSmlGetNiTopology", [&] { return qvSmlGetNiTopology(0, 0, &level); }},
        {"qvSmlGetSelvoLinkRemoteInfo", [&] { return qvSmlGetSelvoLinkRemoteInfo(0, 4, &peer); }},
        {"qvSmlGetNumberOfProcess", [&] { return qvSmlGetNumberOfProcess(&value); }},
        {"qvSmlGetProcessInfo", [&] { return qvSmlGetProcessInfo(1, records); }},
        {"qvSmlGetAllProcessInfo_v3", [&] { return qvSmlGetAllProcessInfo_v3(1, records3); }},
        {"qvSmlGetNumberOfAllProcess", [&] { return qvSmlGetNumberOfAllProcess(&value); }},
        {"qvSmlKillAllPorcess", [&] { return qvSmlKillAllPorcess(); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), QV_SML_NO_DEVICES) << c.name << " before init";

    // A forced rediscovery that finds nothing drops the objects of the earlier one.
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlGetDeviceTopology(0, 1, &level), QV_SML_SUCCESS);
    gpus.Host().Remove(gpus.DeviceDir(qvtest::stdhost::c_twoDie)).Remove(gpus.DeviceDir(qvtest::stdhost::c_oneDie))
        .Remove(gpus.DeviceDir(qvtest::stdhost::c_qvgvm));
    ASSERT_EQ(qvSmlInitWithFlags(1), QV_SML_NO_DEVICES);
    EXPECT_EQ(qvSmlGetDeviceCount(), 0);
    for (const auto& c : cases) EXPECT_EQ(c.call(), QV_SML_NO_DEVICES) << c.name << " after finding nothing";
    EXPECT_EQ(qvSmlGetDieSelvoLinkRemoteInfo(0, 0, 4, nullptr), QV_SML_DEVICE_NOT_AVAILABLE);
}

// Calls in other threads keep the objects they hold while a forced
// rediscovery replaces them (run under the sanitizers, a freed object in use
// is reported).
TEST(ApiConcurrencyTest, ForcedRediscoveryDuringCalls) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    gpus.AddLink(2, 1, 3, 0);
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto caller = [&] {
        while (!stop.load()) {
            QvSmlDeviceInfo info{};
            QvSmlGpuTopologyLevel level{};
            char cpus[16] = {};
            if (qvSmlGetDeviceInfo(1, &info) != QV_SML_SUCCESS) ++failures;
            if (qvSmlGetDeviceTopology(1, 0, &level) != QV_SML_SUCCESS || level != QV_SML_TOPOLOGY_SELVOLINK)
                ++failures;
            if (qvSmlGetCpuAffinityStr(1, sizeof cpus, cpus) != QV_SML_SUCCESS) ++failures;
        }
    };
    std::thread a(caller);
    std::thread b(caller);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// The published service set serves every frame: after qvSmlInit it is the set
// of that initialisation; when a caller drove discovery without qvSmlInit, the
// accessor builds one rather than hand a frame nothing. A function that looks
// up no device still needs a qvSmlInit.
TEST(ApiServicesTest, OneSetServesEveryFrame) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    char text[64] = {};
    unsigned length = sizeof text;
    EXPECT_FALSE(qvsml::api::ServicesBuilt());
    EXPECT_EQ(qvSmlGetZeluVersion(text, &length), QV_SML_NO_DEVICES);

    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_TRUE(qvsml::api::ServicesBuilt());
    const auto set = qvsml::api::Services();
    EXPECT_EQ(set, qvsml::QvServiceManager::GetInstance()->GetServices());
    EXPECT_EQ(set->Get<qvsml::QvVersion>(), qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvVersion>());

    qvsml::QvServiceManager::GetInstance()->ResetForTesting();
    const auto built = qvsml::api::Services();
    ASSERT_TRUE(built);
    EXPECT_NE(built, set);
    EXPECT_TRUE(built->Get<qvsml::QvVersion>());
    EXPECT_EQ(qvsml::api::Services(), built);  // built once, then served
    QvSmlDeviceInfo info{};
    EXPECT_EQ(qvSmlGetDeviceInfo(qvtest::c_apiOneDieDevice, &info), QV_SML_SUCCESS);
}

// A driver channel whose every answer throws: what a service meets when memory
// runs out (or anything else goes wrong) below it.
class QvThrowingDriver : public qvtest::QvFakeDriverDataHandler {
public:
    explicit QvThrowingDriver(std::function<void()> raise) : m_raise(std::move(raise)) {}
    QvSmlReturn FetchData(unsigned, qvsml::selvo_smi_opcode, std::string&) override { return Raise(); }
    QvSmlReturn SetData(unsigned, qvsml::selvo_smi_opcode, const std::string&) override { return Raise(); }
    QvSmlReturn FetchNodeDataActive(int&) override { return Raise(); }
    QvSmlReturn FetchNodeDataInactiveReason(unsigned, std::string&) override { return Raise(); }
    QvSmlReturn WriteRegister(unsigned, unsigned long, unsigned) override { return Raise(); }
    QvSmlReturn ReadRegister(unsigned, unsigned long, std::string&) override { return Raise(); }

private:
    QvSmlReturn Raise() {
        m_raise();
        return QV_SML_SUCCESS;
    }
    std::function<void()> m_raise;
};

class ApiExceptionTest : public qvtest::QvApiFrameTest {};

// No exception leaves a qvSml function: whatever a service, the device or the
// driver channel throws, the caller gets QV_SML_UNEXPECTED_FAILURE (a C caller
// would otherwise be ended by the unwinding).
TEST_F(ApiExceptionTest, AnExceptionBelowAFunctionIsUnexpectedFailure) {
    struct Raise {
        const char* name;
        std::function<void()> raise;
    };
    const Raise raises[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"a standard exception", [] { throw std::runtime_error("driver gone"); }},
        {"a bare code", [] { throw QV_SML_SYSFS_ERROR; }},
    };
    struct Case {
        const char* name;
        std::function<int(unsigned id)> call;
    };
    QvSmlTemperature temperature{};
    unsigned frequencies[32] = {};
    unsigned count = 32;
    int state = 0;
    QvSmlUsage usage{};
    QvSmlBoardWayElectricInfo ways[4] = {};
    unsigned wayCount = 4;
    const Case cases[] = {
        {"temperature", [&](unsigned id) { return qvSmlGetDieTemperature(id, 0, &temperature); }},
        {"clocks", [&](unsigned id) { return qvSmlGetClocks(id, QV_SML_CLOCK_IP_DLA, frequencies, &count); }},
        {"device state", [&](unsigned id) { return qvSmlGetDeviceState(id, &state); }},
        {"usage", [&](unsigned id) { return qvSmlGetDieUsage(id, 0, &usage); }},
        {"board power", [&](unsigned id) { return qvSmlGetBoardPowerInfo(id, &wayCount, ways); }},
    };
    for (const auto& raise : raises) {
        InstallFakeDriver(qvtest::c_apiOneDieDevice, std::make_shared<QvThrowingDriver>(raise.raise));
        for (const auto& c : cases) {
            int rc = -1;
            EXPECT_NO_THROW(rc = c.call(qvtest::c_apiOneDieDevice)) << c.name << ", " << raise.name;
            EXPECT_EQ(rc, QV_SML_UNEXPECTED_FAILURE) << c.name << ", " << raise.name;
            // The checks before the device's channel is reached still answer.
            EXPECT_EQ(c.call(qvtest::c_apiUnknownDevice), QV_SML_DEVICE_NOT_AVAILABLE) << c.name;
        }
    }
}

// A function that returns a value rather than a code gives its "nothing"
// value instead: a count 0, no board 0xFFFFFFFF.
TEST(ApiShieldTest, AValueFunctionGivesItsFailureValue) {
    using qvsml::api::Shielded;
    EXPECT_EQ(Shielded(0, []() -> int { throw std::bad_alloc(); }), 0);
    EXPECT_EQ(Shielded(0xFFFFFFFFu, []() -> unsigned { throw std::runtime_error("x"); }), 0xFFFFFFFFu);
    EXPECT_EQ(Shielded(0, [] { return 3; }), 3);
    EXPECT_EQ(Shielded([] { return QV_SML_INVALID_DIE_ID; }), QV_SML_INVALID_DIE_ID);
}

}  // namespace
