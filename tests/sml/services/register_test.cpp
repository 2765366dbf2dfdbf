/*
 * Tests the register service on a fake GPU host. The fixture builds device 0 of the standard host
 * and routes its register traffic through an in-memory driver channel that logs every read and
 * write. On a reachable device, register calls write their die and GPU selection into the debug
 * select file, so tests check both that file and the log. XRBM addresses are read or written per
 * group and instance under a mutex whose busy or free answers the tests queue in mutexReads. The
 * tests check that the selector is restored after reads, that the mutex is released last, and that
 * selection failures stop before any register access.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sml/core/constants.h"
#include "sml/core/system_manager.h"
#include "sml/services/register.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/scoped_env.h"

namespace qvsml {
namespace {

using qvtest::QvFakeDriverDataHandler;
using qvtest::QvFakeGpuHost;
namespace stdhost = qvtest::stdhost;

constexpr uint64_t c_mutex = QvRegister::c_xrbmMutexRegister;
constexpr uint64_t c_selector = QvRegister::c_xrbmSelectorRegister;
// The service writes its die-and-GPU selection here as decimal text plus a newline, and the tests
// read it back to see the last selection.
const std::string c_selectFile = "/sys/kernel/debug/qvcd/select_gpu_id";

// Device 0 of the standard host (GPU id 0x11) with an in-memory register file:
// an XRBM register answers with the selector's value, the mutex with the value
// queued in mutexReads (free when the queue is empty).
class RegisterTest : public ::testing::Test {
protected:
    // Members are built in declaration order before this body runs, so channel already exists when
    // it is handed to the device and given its hook.
    RegisterTest() {
        qvtest::BuildStandardHost(gpus);
        gpus.Host().File(c_selectFile);
        EXPECT_EQ(QvSystemManager::GetInstance()->Initialize(g_qvDeviceSearchPath, nullptr, 0), QV_SML_SUCCESS);
        device = std::make_shared<QvDevice>(gpus.DeviceDir(stdhost::c_twoDie), 0x9999, 0x4020);
        device->SetDeviceId(0);
        device->SetDriverDataHandler(channel);
        // 0x55 is the selector's starting value; the group-and-instance read test checks that the
        // service puts it back.
        channel->registers[c_selector] = 0x55;
        // The mutex test comes first, so queued answers apply even if the mutex address also
        // counts as XRBM. Each mutex read pops one value, and an empty queue answers 0 (free).
        // Other XRBM addresses echo the current selector, so each stored value shows which group
        // and instance were selected when it was read.
        channel->readHook = [this](uint64_t address) -> unsigned {
            if (address == c_mutex) {
                if (mutexReads.empty()) return 0;
                const unsigned v = mutexReads.front();
                mutexReads.erase(mutexReads.begin());
                return v;
            }
            if (QvRegister::IsXrbmAddress(address)) return channel->registers[c_selector];
            return channel->registers[address];
        };
    }

    // Keeps only log entries whose first field is true (the writes), in logged order, and drops
    // the reads.
    std::vector<std::tuple<bool, uint64_t, unsigned>> Writes() const {
        std::vector<std::tuple<bool, uint64_t, unsigned>> writes;
        for (const auto& entry : channel->registerLog)
            if (std::get<0>(entry)) writes.push_back(entry);
        return writes;
    }

    qvtest::QvScopedEnv noRegDumpRoot{c_regDumpRootEnv.c_str(), nullptr};
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    std::shared_ptr<QvFakeDriverDataHandler> channel = std::make_shared<QvFakeDriverDataHandler>();
    std::shared_ptr<QvDevice> device;
    std::vector<unsigned> mutexReads;
    QvRegister service;
};

TEST_F(RegisterTest, XrbmBlockBounds) {
    struct Case {
        uint64_t address;
        bool xrbm;
    };
    // The cases pin the block edges: 0x60000 and 0x603DB are inside, 0x603DC is outside, 0x60400
    // through 0x62BFF are inside, and 0x5FFFF, 0x62C00 and 0x72008 are outside.
    const Case cases[] = {{0x5FFFF, false}, {0x60000, true},  {0x603DB, true},  {0x603DC, false},
                          {0x60400, true},  {0x627DB, true},  {0x62BDC, true},  {0x62BFF, true},
                          {0x62C00, false}, {0x72008, false}};
    for (const auto& c : cases) EXPECT_EQ(QvRegister::IsXrbmAddress(c.address), c.xrbm) << std::hex << c.address;
}

TEST_F(RegisterTest, PlainReadSelectsGpuAndDieFirst) {
    channel->registers[0x603DC] = 0xCAFE;
    unsigned data[2] = {0, 0};
    unsigned count = 9;
    // A non-XRBM address on die 1: count goes in as 9 and comes back as 1, and the selection
    // written is (1 << 16) | 0x11 = 65553.
    ASSERT_EQ(service.GetDieRegisterData(*device, 1, 0x603DC, data, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(data[0], 0xCAFEu);
    EXPECT_EQ(gpus.Host().Read(c_selectFile), std::to_string((1 << 16) | 0x11) + "\n");
    // Without a die argument the call selects die 0, which leaves just the GPU id, 0x11 = 17.
    ASSERT_EQ(service.GetRegisterData(*device, 0x62C00, data, &count), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(c_selectFile), "17\n");
}

TEST_F(RegisterTest, SelectionWithoutGpuIdAndWithoutFile) {
    auto unknown = std::make_shared<QvDevice>(gpus.DeviceDir("0000:77:00.0"), 0x9999, 0x4020);
    unknown->SetDeviceId(55);
    unknown->SetDriverDataHandler(channel);
    unsigned value = 0;
    unsigned count = 1;
    // This directory yields no GPU id, so die 1 is selected with id 0: 1 << 16 = 65536.
    EXPECT_EQ(service.GetDieRegisterData(*unknown, 1, 0x1000, &value, &count), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(c_selectFile), "65536\n");

    // Without the select file's directory the selection cannot be written, so the read and the
    // write both return PERMISSION_DENIED and no register is touched.
    gpus.Host().Remove("/sys/kernel/debug/qvcd");
    channel->registerLog.clear();
    EXPECT_EQ(service.GetDieRegisterData(*device, 0, 0x1000, &value, &count), QV_SML_PERMISSION_DENIED);
    EXPECT_EQ(service.SetRegisterData(*device, 0x1000, 1), QV_SML_PERMISSION_DENIED);
    EXPECT_TRUE(channel->registerLog.empty());
}

TEST_F(RegisterTest, VirtualizationDriverDevicesHaveNoRegisterAccess) {
    // Device id 100 makes each register call return NOT_SUPPORTED before any selection or register
    // access; the select file stays empty.
    device->SetDeviceId(100);
    unsigned data[256];
    unsigned count = 256;
    unsigned status = 7;
    EXPECT_EQ(service.GetRegisterData(*device, 0x1000, data, &count), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetSerialRegisterData(*device, 0x1000, data, &count), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.SetRegisterData(*device, 0x1000, 1), QV_SML_NOT_SUPPORTED);
    EXPECT_TRUE(channel->registerLog.empty());
    EXPECT_EQ(gpus.Host().Read(c_selectFile), "");
    EXPECT_EQ(service.GetDeviceEthStatus(*device, &status), QV_SML_NOT_SUPPORTED);
}

TEST_F(RegisterTest, XrbmReadNeedsRoomForAllInstances) {
    unsigned data[256];
    unsigned count = 1;
    // An XRBM read needs room for every group and instance. With room 1 the call reports the 256
    // it needs and reads nothing, not even the mutex.
    EXPECT_EQ(service.GetRegisterData(*device, 0x603DB, data, &count), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 256u);
    EXPECT_TRUE(channel->registerLog.empty());
}

TEST_F(RegisterTest, XrbmReadFillsGroupsThenInstancesAndRestoresEverything) {
    std::vector<unsigned> data(300, 0xEEEEEEEE);
    unsigned count = 300;
    // The third mutex read finds the queue empty and so answers free, which means the service must
    // retry past two busy answers.
    mutexReads = {0x80000000, 0x80000001};  // busy twice, then free
    ASSERT_EQ(service.GetDieRegisterData(*device, 0, 0x62BFF, data.data(), &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 300u);  // left as given
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned j = 0; j < 32; ++j) ASSERT_EQ(data[32 * i + j], (j << 8) | i) << i << "," << j;
    EXPECT_EQ(data[256], 0xEEEEEEEEu);
    EXPECT_EQ(channel->registers[c_selector], 0x55u);
    const auto writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), std::make_tuple(true, c_mutex, 0u));  // released last
    // Two writes per slot plus the final release: 2 * 256 + 1 = 513.
    EXPECT_EQ(writes.size(), 2u * 256 + 1);
}

TEST_F(RegisterTest, XrbmMutexBusyForTenReadsFails) {
    mutexReads.assign(10, 0x80000000);
    unsigned data[256];
    unsigned count = 256;
    // Ten busy answers in a row make the call fail with exactly ten mutex reads logged and no
    // writes.
    EXPECT_EQ(service.GetRegisterData(*device, 0x60000, data, &count), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(channel->registerLog.size(), 10u);
    EXPECT_TRUE(Writes().empty());  // never taken, so never released
    // Once the queue is used up the mutex reads as free again.
    EXPECT_EQ(service.SetRegisterData(*device, 0x60000, 5), QV_SML_SUCCESS);  // the queue is empty: free
}

TEST_F(RegisterTest, XrbmFailureAfterTakingTheMutexStillReleasesIt) {
    int xrbmReads = 0;
    auto hook = channel->readHook;
    channel->readHook = [&](uint64_t address) {
        // The fifth XRBM read, made after the mutex was taken, turns the channel's result into an
        // error. The service still writes 0 to the mutex as its last logged access.
        if (QvRegister::IsXrbmAddress(address) && ++xrbmReads == 5) channel->registerResult = QV_SML_SYSFS_ERROR;
        return hook(address);
    };
    std::vector<unsigned> data(256);
    unsigned count = 256;
    EXPECT_EQ(service.GetRegisterData(*device, 0x60000, data.data(), &count), QV_SML_SYSFS_ERROR);
    const auto& last = channel->registerLog.back();
    EXPECT_EQ(last, std::make_tuple(true, c_mutex, 0u));
}

TEST_F(RegisterTest, XrbmWriteBroadcastsAndLeavesTheSelectorThere) {
    // A die 1 XRBM write logs one selector write of 0x8080, the data write, then the mutex
    // release. Unlike a read, the selector is not put back to 0x55.
    ASSERT_EQ(service.SetDieRegisterData(*device, 1, 0x60010, 0x1234), QV_SML_SUCCESS);
    const std::vector<std::tuple<bool, uint64_t, unsigned>> want = {
        {true, c_selector, 0x8080}, {true, 0x60010, 0x1234}, {true, c_mutex, 0}};
    EXPECT_EQ(Writes(), want);
    EXPECT_EQ(channel->registers[c_selector], 0x8080u);

    channel->registerLog.clear();
    // A plain address is written alone, with no selector or mutex traffic.
    ASSERT_EQ(service.SetRegisterData(*device, 0x1000, 7), QV_SML_SUCCESS);
    EXPECT_EQ(channel->registerLog, (std::vector<std::tuple<bool, uint64_t, unsigned>>{{true, 0x1000, 7}}));
}

TEST_F(RegisterTest, SerialReadOfConsecutiveRegisters) {
    // Serial registers sit 4 bytes apart, so count 3 reads 0x1000, 0x1004 and 0x1008 and data[3]
    // stays 0.
    for (unsigned i = 0; i < 4; ++i) channel->registers[0x1000 + 4 * i] = 100 + i;
    unsigned data[4] = {};
    unsigned count = 3;
    ASSERT_EQ(service.GetSerialRegisterData(*device, 0x1000, data, &count), QV_SML_SUCCESS);
    EXPECT_EQ(data[0], 100u);
    EXPECT_EQ(data[2], 102u);
    EXPECT_EQ(data[3], 0u);
    EXPECT_EQ(service.GetDieSerialRegisterData(*device, 1, 0x60400, data, &count), QV_SML_NOT_SUPPORTED);

    int reads = 0;
    auto hook = channel->readHook;
    channel->readHook = [&](uint64_t address) {
        // The second read sets the error but its value is still stored; reading stops there, so
        // partial[2] keeps 9.
        if (++reads == 2) channel->registerResult = QV_SML_SYSFS_ERROR;
        return hook(address);
    };
    unsigned partial[3] = {9, 9, 9};
    EXPECT_EQ(service.GetSerialRegisterData(*device, 0x1000, partial, &count), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(partial[0], 100u);
    EXPECT_EQ(partial[1], 101u);  // stored before the failure
    EXPECT_EQ(partial[2], 9u);
}

TEST_F(RegisterTest, EthernetStatusIsBit16OnTheNewestFamilyOnly) {
    unsigned status = 9;
    EXPECT_EQ(service.GetDeviceEthStatus(*device, &status), QV_SML_NOT_SUPPORTED);  // ISA unknown
    channel->SetFile(0, SELVO_SMI_SHOWISAVERSION, "major: 16\nminor: 0\n");
    device->SetAttributeWithHandler();
    // Only bit 16 of register 0x7800200 counts: 0x00010000 gives 1, and 0xFFFEFFFF, with every bit
    // but 16 set, gives 0.
    channel->registers[0x7800200] = 0x00010000;
    EXPECT_EQ(service.GetDeviceEthStatus(*device, &status), QV_SML_SUCCESS);
    EXPECT_EQ(status, 1u);
    channel->registers[0x7800200] = 0xFFFEFFFF;
    EXPECT_EQ(service.GetDeviceEthStatus(*device, &status), QV_SML_SUCCESS);
    EXPECT_EQ(status, 0u);
    // A failing register read is passed through, and status is reset to 0 rather than left at 9.
    channel->registerResult = QV_SML_SYSFS_ERROR;
    status = 9;
    EXPECT_EQ(service.GetDeviceEthStatus(*device, &status), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace qvsml
