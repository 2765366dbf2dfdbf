/*
 * Checks the Linux driver channel, and the opcode table it relies on, against files laid out by
 * QvFakeGpuHost. QvDriverInterfaceManager turns an opcode into a file name. The channel from
 * QvDriverDataHandlerFactory, once attached to a device, joins that name with the device's per-die
 * smi directory, or uses the node path for the active and inactive-reason files. The tests pin how
 * each kind of open, read or write failure maps to a return code, and that failures leave the
 * caller's text and the file tree unchanged. Register tests cover the reg_dump file, whose
 * directory comes from ROOT_PATH_REG_DUMP when that variable is set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "sml/core/device.h"
#include "sml/core/driver_data_handler_factory.h"
#include "sml/core/driver_interface_manager.h"
#include "sml/core/linux_driver_data_handler.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/scoped_env.h"

namespace qvsml {
namespace {

using qvtest::QvFakeGpuHost;

TEST(DriverInterfaceTable, MapsEveryNamedOpcodeAndNothingElse) {
    // The table holds 94 opcodes. Opcodes missing from it, such as 1, 125 and 173, map to an empty
    // name while their neighbours map to names.
    EXPECT_EQ(QvDriverInterfaceManager::m_driverInterfaceMap.size(), 94u);
    struct Case {
        int opcode;
        const char* name;
    };
    const Case cases[] = {
        {0, "apuseageswitch"}, {35, "selvolink_ctrl"}, {86, "showboardtype"}, {104, "showisaversion"},
        {126, "showtemp"},     {172, "update_flash_lock"},
        {1, ""},               {125, ""},             {171, "eth_config_link_param"}, {173, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QvDriverInterfaceManager::GetDriverInterface(static_cast<selvo_smi_opcode>(c.opcode)), c.name)
            << c.opcode;
    // The enum values match the numbers used in the table cases above.
    EXPECT_EQ(SELVO_SMI_SHOWTEMP, 126);
    EXPECT_EQ(SELVO_SMI_SELVOLINK_CTRL, 35);
}

// A channel attached to a device directory of the fake host.
class LinuxChannelTest : public ::testing::Test {
protected:
    LinuxChannelTest() {
        // Two dies give both smi directories. Node id 4 is laid out here and also set on the
        // device, which the channel uses for node files.
        gpus.AddGpu({.bdf = "0000:0a:00.0", .dies = 2, .nodeId = 4, .gpuId = 7});
        gpus.DieFile("0000:0a:00.0", 0, "showtemp", "die zero\n");
        gpus.DieFile("0000:0a:00.0", 1, "showtemp", "die one\n");
        device = std::make_shared<QvDevice>(gpus.DeviceDir("0000:0a:00.0"), 0x9999, 0x4020);
        device->SetDeviceNodePath(std::string(QvFakeGpuHost::c_classDir) + "layout/nodes/");
        device->SetDeviceNodeId(4);
        // The node path and id are set on the device before the channel is attached, and the
        // channel resolves its paths from that device.
        channel = QvDriverDataHandlerFactory().CreateDriverDataHandler();
        device->SetDriverDataHandler(channel);
    }

    QvFakeGpuHost gpus;
    std::shared_ptr<QvDevice> device;
    std::shared_ptr<IQvDriverDataHandler> channel;
};

TEST_F(LinuxChannelTest, FetchReadsTheDieDirectoryAnyDieButZeroIsTheSecond) {
    struct Case {
        unsigned die;
        const char* want;
    };
    // Die 0 reads smi and every other die reads smi1, so die 2 gets die one's text. The text is
    // replaced, not appended.
    for (const auto& c : {Case{0, "die zero\n"}, Case{1, "die one\n"}, Case{2, "die one\n"}}) {
        std::string text = "old";
        EXPECT_EQ(channel->FetchData(c.die, SELVO_SMI_SHOWTEMP, text), QV_SML_SUCCESS);
        EXPECT_EQ(text, c.want) << c.die;
    }
}

TEST_F(LinuxChannelTest, MissingFileIsNotSupportedAndLeavesTextAndTree) {
    std::string text = "untouched";
    // The file is absent from die 0's directory.
    EXPECT_EQ(channel->FetchData(0, SELVO_SMI_SHOWCLOCKS, text), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(channel->SetData(0, SELVO_SMI_SHOWCLOCKS, "1"), QV_SML_NOT_SUPPORTED);
    // A failed setting does not create the file.
    EXPECT_FALSE(gpus.Host().Exists(gpus.SmiDir("0000:0a:00.0", 0) + "showclocks"));
}

TEST_F(LinuxChannelTest, ReadThatFailsAfterTheOpenIsSysfsErrorAndLeavesText) {
    // A file that opens but whose reads fail (EIO), as a driver file whose show
    // function refuses.
    gpus.Host().ReadError(gpus.SmiDir("0000:0a:00.0", 0) + "showclocks");
    // The node file gets the same read error, checking that node reads map it the same way.
    gpus.Host().ReadError(gpus.NodeDir(4) + "/inactive_reason");
    std::string text = "untouched";
    EXPECT_EQ(channel->FetchData(0, SELVO_SMI_SHOWCLOCKS, text), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(channel->FetchNodeDataInactiveReason(0, text), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(text, "untouched");
}

TEST_F(LinuxChannelTest, OpcodeWithoutFileNamesTheDirectoryItself) {
    std::string text = "x";
    // Opcode 1 has an empty name, so the path is the smi directory itself: reading it succeeds
    // with empty text, while writing to it fails.
    EXPECT_EQ(channel->FetchData(0, static_cast<selvo_smi_opcode>(1), text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "");
    EXPECT_EQ(channel->SetData(0, static_cast<selvo_smi_opcode>(1), "1"), QV_SML_SYSFS_ERROR);
}

TEST_F(LinuxChannelTest, SetWritesTextAndNewline) {
    ASSERT_EQ(channel->SetData(1, SELVO_SMI_SHOWTEMP, "level 3"), QV_SML_SUCCESS);
    // A newline is appended to the given text.
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir("0000:0a:00.0", 1) + "showtemp"), "level 3\n");
}

TEST_F(LinuxChannelTest, UnreadableFileIsSysfsError) {
    // The file exists but cannot be opened for reading, which is reported differently from an
    // absent file.
    gpus.Host().Unreadable(gpus.SmiDir("0000:0a:00.0", 0) + "showuse", "1\n");
    std::string text;
    EXPECT_EQ(channel->FetchData(0, SELVO_SMI_SHOWUSE, text), QV_SML_SYSFS_ERROR);
}

// The channel opens without asking first: what the open's failure says must
// give the codes an existence check gave.
TEST_F(LinuxChannelTest, OpenFailuresTellAbsentFromUnopenable) {
    const std::string smi = gpus.SmiDir("0000:0a:00.0", 0);
    // showtemp is rebuilt as a plain file so that the below-a-file link has a regular file to fail
    // under.
    gpus.Host().Remove(smi + "showtemp").File(smi + "showtemp", "x\n");
    struct Case {
        const char* what;
        std::function<void()> lay;
        QvSmlReturn want;
    };
    // Layouts that mean no such file map to not supported, whether the name is absent, a link to
    // nothing or a path through a regular file. A file that exists but cannot be opened or read
    // maps to a sysfs error.
    const Case cases[] = {
        {"absent", [&] { gpus.Host().Remove(smi + "showuse"); }, QV_SML_NOT_SUPPORTED},
        {"dangling link", [&] { gpus.Host().Link(smi + "showuse", "nowhere"); }, QV_SML_NOT_SUPPORTED},
        {"below a file", [&] { gpus.Host().Link(smi + "showuse", "showtemp/x"); }, QV_SML_NOT_SUPPORTED},
        {"unreadable", [&] { gpus.Host().Remove(smi + "showuse").Unreadable(smi + "showuse", "1\n"); },
         QV_SML_SYSFS_ERROR},
        {"read error", [&] { gpus.Host().ReadError(smi + "showuse"); }, QV_SML_SYSFS_ERROR},
    };
    for (const auto& c : cases) {
        // Layouts are applied in order to the same file name.
        c.lay();
        std::string text = "untouched";
        EXPECT_EQ(channel->FetchData(0, SELVO_SMI_SHOWUSE, text), c.want) << c.what;
        EXPECT_EQ(text, "untouched") << c.what;
    }
}

// A setting opens without asking first too, and never creates what it writes:
// not the file, not the target of a link that leads nowhere.
TEST_F(LinuxChannelTest, SettingsNeverCreateTheirFile) {
    const std::string smi = gpus.SmiDir("0000:0a:00.0", 0);
    gpus.Host().Remove(smi + "showtemp").File(smi + "showtemp", "x\n");
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"absent", [&] { gpus.Host().Remove(smi + "showuse"); }},
        {"dangling link", [&] { gpus.Host().Link(smi + "showuse", "nowhere"); }},
        {"below a file", [&] { gpus.Host().Link(smi + "showuse", "showtemp/x"); }},
    };
    for (const auto& [what, lay] : cases) {
        lay();
        EXPECT_EQ(channel->SetData(0, SELVO_SMI_SHOWUSE, "1"), QV_SML_NOT_SUPPORTED) << what;
        // Writing through the dangling link must not create its target, and the link below
        // showtemp must not alter showtemp.
        EXPECT_FALSE(gpus.Host().Exists(smi + "nowhere")) << what;
        EXPECT_EQ(gpus.Host().Read(smi + "showtemp"), "x\n") << what;
    }
}

TEST_F(LinuxChannelTest, NodeFilesComeFromTheLayoutNode) {
    // The inactive_reason file serves die 0 and inactive_reason1 serves die 1.
    gpus.NodeFile(4, "active", "1\n").NodeFile(4, "inactive_reason", "0\n").NodeFile(4, "inactive_reason1", "5\nx\n");
    int active = 0;
    EXPECT_EQ(channel->FetchNodeDataActive(active), QV_SML_SUCCESS);
    EXPECT_EQ(active, 1);
    std::string text;
    EXPECT_EQ(channel->FetchNodeDataInactiveReason(0, text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "0\n");
    EXPECT_EQ(channel->FetchNodeDataInactiveReason(1, text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "5\nx\n");
    // Unlike the smi directories, die 2 has no node file of its own and is not supported.
    EXPECT_EQ(channel->FetchNodeDataInactiveReason(2, text), QV_SML_NOT_SUPPORTED);
    gpus.Host().Remove(gpus.NodeDir(4) + "/active");
    // A missing active file is a sysfs error, not the not-supported code that a missing smi file
    // gives.
    EXPECT_EQ(channel->FetchNodeDataActive(active), QV_SML_SYSFS_ERROR);
}

class RegisterFileTest : public LinuxChannelTest {
protected:
    // ROOT_PATH_REG_DUMP is cleared, so the register file is reg_dump under /sys/kernel/debug/qvcd
    // unless a test sets the variable.
    qvtest::QvScopedEnv regDump{"ROOT_PATH_REG_DUMP", nullptr};
};

TEST_F(RegisterFileTest, WriteIsOneTokenValueThenAddress) {
    gpus.Host().File("/sys/kernel/debug/qvcd/reg_dump");
    struct Case {
        unsigned long address;
        unsigned value;
        const char* want;
    };
    // Each write is 0x, then the value as eight hex digits, then the address as at least eight:
    // value 1 and address 0x1000 give 0x00000001 followed by 00001000.
    const Case cases[] = {
        {0x1000, 1, "0x0000000100001000\n"},
        {0x7800200, 0xdeadbeef, "0xdeadbeef07800200\n"},
        {0x123456789aUL, 2, "0x00000002123456789a\n"},  // an address of more than 8 digits keeps them all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channel->WriteRegister(0, c.address, c.value), QV_SML_SUCCESS);
        // The file holds only the last write, so each case's line replaces the one before.
        EXPECT_EQ(gpus.Host().Read("/sys/kernel/debug/qvcd/reg_dump"), c.want);
    }
}

TEST_F(RegisterFileTest, ReadRequestsTheAddressAndReturnsTheWholeAnswer) {
    gpus.Host().Dir("/dbg");
    gpus.Host().File("/dbg/reg_dump");
    // Pointing the variable at /dbg moves the register file there.
    regDump.Set("/dbg");
    std::string text;
    ASSERT_EQ(channel->ReadRegister(1, 0x1000, text), QV_SML_SUCCESS);
    // A plain file answers with what was written: the request line.
    EXPECT_EQ(text, "0x00001000\n");
    // The default path is neither used nor created while the variable is set.
    EXPECT_FALSE(gpus.Host().Exists("/sys/kernel/debug/qvcd/reg_dump"));
}

TEST_F(RegisterFileTest, RejectedRequestIsReturnedWithoutReading) {
    // The file accepts no write, so the request fails before any read and text keeps its value.
    gpus.Host().Unwritable("/sys/kernel/debug/qvcd/reg_dump", "val 0x5\n");
    std::string text = "kept";
    EXPECT_EQ(channel->ReadRegister(0, 0x1000, text), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(text, "kept");
    // A register write to the same file fails the same way.
    EXPECT_EQ(channel->WriteRegister(0, 0x1000, 1), QV_SML_SYSFS_ERROR);
}

}  // namespace
}  // namespace qvsml
