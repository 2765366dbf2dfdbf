/*
 * Tests the process-wide service registry reached through QvServiceManager::GetInstance. It starts
 * empty, and Initialize builds services in a fixed relative order. Each later Initialize replaces
 * the instances, while copies already handed out stay alive and usable. Get calls made from other
 * threads during repeated rebuilds must each see a live QvRegister. Each test holds a
 * qvtest::QvRegistryReset for its whole body, and the first test relies on it to find the registry
 * empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "sml/services/register.h"
#include "sml/services/service_manager.h"
#include "tests/support/fake_gpu.h"

namespace qvsml {
namespace {

// Every service the library knows, in the order Initialize builds them.
const std::vector<std::string> c_fullBuildOrder = {
    "QvTemperature",      "QvVoltageMonitor", "QvRas",           "QvPower",         "QvPowerInternal",
    "QvClock",            "QvVersion",        "QvUtilization",   "QvUtilizationInternal", "QvPcie",
    "QvSelvoLink",        "QvDidt",           "QvDpm",           "QvLog",           "QvPptable",
    "QvFuse",             "QvEeprom",         "QvMemoryController", "QvHbm",        "QvEcc",
    "QvDeviceOperation",  "QvDeviceUpdate",   "QvDeviceForceFlash", "QvDeviceReset", "QvRegister",
    "QvOpticalModule",    "QvSdma",           "QvSliceGpu",      "QvEvent",         "QvFan",
    "QvEth",              "QvCxl",            "QvHarvest",       "QvVpu"};

TEST(ServiceRegistry, EmptyBeforeTheFirstInitialize) {
    qvtest::QvRegistryReset reset;
    // Before any Initialize, Get yields an empty handle and the build order has no entries.
    EXPECT_FALSE(QvServiceManager::GetInstance()->Get<QvRegister>());
    EXPECT_TRUE(QvServiceManager::GetInstance()->GetBuildOrder().empty());
}

TEST(ServiceRegistry, BuildsTheServicesThatExistInTheFixedOrder) {
    qvtest::QvRegistryReset reset;
    // Which services end up built may vary, so the check below accepts any subsequence of
    // c_fullBuildOrder.
    QvServiceManager::GetInstance()->Initialize();
    const auto order = QvServiceManager::GetInstance()->GetBuildOrder();
    ASSERT_FALSE(order.empty());
    // Each built service appears once and in the fixed relative order.
    std::size_t next = 0;
    for (const auto& name : order) {
        // The search for each name starts just past the previous match. For example, with
        // {"QvTemperature", "QvRas"}, the first name is found at 0 (next = 1) and the second at 2
        // (next = 3). If the two were swapped, the search for QvTemperature would start at 3 and
        // run off the end, and a repeated name fails the same way.
        std::size_t at = next;
        while (at < c_fullBuildOrder.size() && c_fullBuildOrder[at] != name) ++at;
        ASSERT_LT(at, c_fullBuildOrder.size()) << name << " out of order or unknown";
        next = at + 1;
    }
    // QvRegister must be among the built services, because the later tests fetch it.
    EXPECT_NE(std::find(order.begin(), order.end(), "QvRegister"), order.end());
}

TEST(ServiceRegistry, EachInitializeMakesFreshInstancesAndOldCopiesStayUsable) {
    qvtest::QvRegistryReset reset;
    auto* registry = QvServiceManager::GetInstance();
    registry->Initialize();
    auto first = registry->Get<QvRegister>();
    EXPECT_EQ(registry->Get<QvRegister>(), first);  // a getter changes nothing
    registry->Initialize();
    auto second = registry->Get<QvRegister>();
    ASSERT_TRUE(second);
    // A second Initialize puts a new instance in place of the old one.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.use_count(), 1);  // only this copy keeps the old instance
    // The replaced instance can still be called through the copy held here.
    EXPECT_TRUE(first->IsXrbmAddress(0x60000));
}

// Three reader threads loop on Get while the main thread rebuilds the registry, and `missing`
// counts every empty handle or object of the wrong dynamic type.
TEST(ServiceRegistry, ReinitialisingWhileOtherThreadsUseServices) {
    qvtest::QvRegistryReset reset;
    auto* registry = QvServiceManager::GetInstance();
    registry->Initialize();
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            while (!stop) {
                auto service = registry->Get<QvRegister>();  // held for the "call"
                // Taking typeid of the dereferenced object makes the reader touch the instance
                // itself, not just the handle.
                if (!service || typeid(*service) != typeid(QvRegister)) ++missing;  // reads the object
            }
        });
    }
    // Two hundred rebuilds while the readers keep calling Get.
    for (int i = 0; i < 200; ++i) registry->Initialize();
    // The readers are stopped and joined before `missing` is read, so the count is final.
    stop = true;
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace qvsml
