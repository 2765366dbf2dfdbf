// The device-operation service's raw SMBus and PMBus transfers (request lines,
// refused texts, the read-back), test mode, security policy and the unbinding
// of virtual functions.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sml/core/device.h"
#include "sml/services/device_operation.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

// Fixture over the shared telemetry base, which supplies the fake host, the driver log, MakeDevice
// and SmiFile; each test gets its own service object.
class DeviceOperationBusTest : public qvtest::QvTelemetryTest {
protected:
    QvDeviceOperation service;
};

// The record is zeroed first, so every text shorter than its field is NUL-padded; a text that
// fills a field is set afterwards by the test itself, as TransferTextFieldsHoldTheirNul does with
// memset.
QvSmlIicInfo Iic(const char* slave, const char* command, int length, int page, const char* data) {
    QvSmlIicInfo info{};
    std::strncpy(info.slaveId, slave, sizeof info.slaveId);
    std::strncpy(info.command, command, sizeof info.command);
    info.length = length;
    info.page = page;
    std::strncpy(info.data, data, sizeof info.data);
    return info;
}

// Each request line is slave, command and length, then the page in hex for PMBus only, then the
// data for writes only: page 10 becomes "0xa" and page 255 "0xff". The SMBus write's page 3 is not
// sent, and length -1 passes through as written.
TEST_F(DeviceOperationBusTest, TransfersWriteTheirRequestLine) {
    struct Case {
        const char* name;
        // The die-addressed variants take the die index as their second argument.
        QvSmlReturn (QvDeviceOperation::*op)(IQvDevice&, unsigned, QvSmlIicInfo*);
        const char* file;
        QvSmlIicInfo info;
        const char* written;
    };
    const Case cases[] = {
        {"SMBus read", &QvDeviceOperation::ReadDieSmbus, "readsmbus", Iic("0x58", "0x8b", 2, 0, ""), "0x58 0x8b 2\n"},
        {"PMBus read page 10", &QvDeviceOperation::ReadDiePmbus, "readpmbus", Iic("0x40", "0x21", 1, 10, ""),
         "0x40 0x21 1 0xa\n"},
        {"SMBus write", &QvDeviceOperation::WriteDieSmbus, "writesmbus", Iic("0x58", "0x01", -1, 3, "0xff"),
         "0x58 0x01 -1 0xff\n"},
        {"PMBus write page 255", &QvDeviceOperation::WriteDiePmbus, "writepmbus", Iic("0x40", "0x21", 2, 255, "12"),
         "0x40 0x21 2 0xff 12\n"},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvSmlIicInfo info = c.info;
        // Die 1 of a two-die device, so each file is checked under that die's path.
        ASSERT_EQ((service.*c.op)(*device, 1, &info), QV_SML_SUCCESS);
        const std::string text = host.Read(SmiFile(1, c.file));
        if (std::string(c.file).rfind("read", 0) == 0) {
            // A plain file keeps the request: the read-back takes its first word.
            EXPECT_EQ(text, c.written);
            // The line "0x58 0x8b 2\n" was read back, and its first word "0x58" landed in the data
            // field.
            EXPECT_STREQ(info.data, c.info.slaveId);
        } else {
            EXPECT_EQ(text, c.written);
        }
    }
}

// Refused cases are a slave id of one character or empty, any blank, tab or newline in a field
// that is sent, an empty command, or an empty data field of a write.
TEST_F(DeviceOperationBusTest, TransferTextsAreRefusedBeforeAnythingIsWritten) {
    using Op = QvSmlReturn (QvDeviceOperation::*)(IQvDevice&, QvSmlIicInfo*);
    const Op readSmbus = &QvDeviceOperation::ReadSmbus, writeSmbus = &QvDeviceOperation::WriteSmbus;
    const Op readPmbus = &QvDeviceOperation::ReadPmbus, writePmbus = &QvDeviceOperation::WritePmbus;
    struct Case {
        const char* name;
        QvSmlIicInfo info;
        Op op;
    };
    const Case cases[] = {
        {"one-character slave id", Iic("5", "0x1", 1, 0, ""), readSmbus},
        {"empty slave id", Iic("", "0x1", 1, 0, "1"), writeSmbus},
        {"blank in the slave id", Iic("0x5 8", "0x1", 1, 0, ""), readSmbus},
        {"newline in the command", Iic("0x58", "0x1\n9", 1, 0, ""), readSmbus},
        {"tab in the data", Iic("0x58", "0x1", 1, 0, "1\t2"), writeSmbus},
        {"blank in the data", Iic("0x58", "0x1", 1, 0, "1 2"), writeSmbus},
        // An empty field would let the driver take the next one in its place.
        {"empty command of an SMBus write", Iic("0x50", "", 1, 0, "0x20"), writeSmbus},
        {"empty command of an SMBus read", Iic("0x50", "", 1, 0, ""), readSmbus},
        {"empty command of a PMBus read", Iic("0x40", "", 1, 2, ""), readPmbus},
        {"empty data of a PMBus write", Iic("0x40", "0x21", 2, 0, ""), writePmbus},
        {"empty data of an SMBus write", Iic("0x58", "0x01", 2, 0, ""), writeSmbus},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvSmlIicInfo info = c.info;
        EXPECT_EQ((service.*c.op)(*device, &info), QV_SML_INVALID_INPUT);
        // All four files are checked, so a refusal creates no file of any transfer on die 0.
        for (const char* file : {"readsmbus", "writesmbus", "readpmbus", "writepmbus"})
            EXPECT_FALSE(host.Exists(SmiFile(0, file))) << file;
    }
    // A blank in the data of a read is not sent and does not matter.
    QvSmlIicInfo read = Iic("0x58", "0x1", 1, 0, "a b");
    // The data of a read is not part of its request line, so it is not checked.
    EXPECT_EQ(service.ReadSmbus(*device, &read), QV_SML_SUCCESS);
}

// Each text field of each transfer holds at most 8 characters and its NUL: a
// field filled to its ninth byte is refused with 9 before anything is written,
// to the driver or into the caller's record. The data of a read is where the
// answer goes, and may hold anything before.
TEST_F(DeviceOperationBusTest, TransferTextFieldsHoldTheirNul) {
    using Op = QvSmlReturn (QvDeviceOperation::*)(IQvDevice&, unsigned, QvSmlIicInfo*);
    // page decides whether " 0x2" appears in the expected line, and write decides whether the data
    // field does.
    struct Transfer {
        const char* name;
        Op op;
        const char* file;
        bool page;
        bool write;
    };
    const Transfer transfers[] = {
        {"SMBus read", &QvDeviceOperation::ReadDieSmbus, "readsmbus", false, false},
        {"PMBus read", &QvDeviceOperation::ReadDiePmbus, "readpmbus", true, false},
        {"SMBus write", &QvDeviceOperation::WriteDieSmbus, "writesmbus", false, true},
        {"PMBus write", &QvDeviceOperation::WriteDiePmbus, "writepmbus", true, true},
    };
    using Field = char(QvSmlIicInfo::*)[QV_SML_IIC_TEXT_SIZE];
    // Pointers to the array members let one loop fill each field in turn.
    const std::pair<const char*, Field> fields[] = {
        {"slave id", &QvSmlIicInfo::slaveId}, {"command", &QvSmlIicInfo::command}, {"data", &QvSmlIicInfo::data}};
    auto device = MakeDevice({.dies = 2});
    for (const Transfer& t : transfers) {
        for (const auto& [fieldName, field] : fields) {
            SCOPED_TRACE(std::string(t.name) + ", " + fieldName);
            // Only a field that goes into the request line must be refused; a read's data field is
            // where the answer goes, so an overfull one still succeeds.
            const bool given = t.write || field != &QvSmlIicInfo::data;
            // Eight characters and the NUL: taken whole (a plain file keeps the
            // request line of a read as well).
            QvSmlIicInfo info = Iic("0x58", "0x01", 1, 2, "0x7");
            std::snprintf(info.*field, QV_SML_IIC_TEXT_SIZE, "%s", "aaaaaaaa");
            const std::string text[] = {info.slaveId, info.command, info.data};
            // For example, a PMBus write with its command filled expects "0x58 aaaaaaaa 1 0x2
            // 0x7\n".
            const std::string line = text[0] + " " + text[1] + " 1" + (t.page ? " 0x2" : "") +
                                     (t.write ? " " + text[2] : "") + "\n";
            // Removing the file first means its existence afterwards shows whether the call wrote
            // anything.
            host.Remove(SmiFile(1, t.file));
            ASSERT_EQ((service.*t.op)(*device, 1, &info), QV_SML_SUCCESS);
            EXPECT_EQ(host.Read(SmiFile(1, t.file)), line);

            // Nine characters, no NUL.
            info = Iic("0x58", "0x01", 1, 2, "0x7");
            std::memset(info.*field, 'b', QV_SML_IIC_TEXT_SIZE);
            // A byte copy, so any change to the record is caught, including a read-back into data.
            const QvSmlIicInfo before = info;
            host.Remove(SmiFile(1, t.file));
            // Cleared so that an empty log shows this call alone reached nothing.
            driver->log.clear();
            EXPECT_EQ((service.*t.op)(*device, 1, &info), given ? QV_SML_INVALID_INPUT : QV_SML_SUCCESS);
            // For the data of a read, success is the only expectation.
            if (!given) continue;
            EXPECT_FALSE(host.Exists(SmiFile(1, t.file))) << "nothing written to the driver";
            EXPECT_TRUE(driver->log.empty());
            EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "the caller's record unchanged";
        }
    }
}

// A VF is refused as unsupported. A directory where readpmbus should be, or an unwritable
// writesmbus, makes the transfer fail with a sysfs error.
TEST_F(DeviceOperationBusTest, TransferFailures) {
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    QvSmlIicInfo info = Iic("0x58", "0x1", 1, 0, "");
    EXPECT_EQ(service.ReadPmbus(*vf, &info), QV_SML_NOT_SUPPORTED);
    auto device = MakeDevice();
    host.Dir(SmiFile(0, "readpmbus"));  // does not open for writing
    EXPECT_EQ(service.ReadPmbus(*device, &info), QV_SML_SYSFS_ERROR);
    host.Unwritable(SmiFile(0, "writesmbus"));
    QvSmlIicInfo write = Iic("0x58", "0x1", 1, 0, "0x7");
    EXPECT_EQ(service.WriteSmbus(*device, &write), QV_SML_SYSFS_ERROR);
}

// SetTestMode writes the same "1 burn\n" line to the testmode file of every die.
TEST_F(DeviceOperationBusTest, TestModeOnEveryDie) {
    auto device = MakeDevice({.dies = 2});
    QvSmlTestMode mode{true, "burn"};
    ASSERT_EQ(service.SetTestMode(*device, &mode), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "testmode")), "1 burn\n");
    EXPECT_EQ(host.Read(SmiFile(1, "testmode")), "1 burn\n");

    // The files are removed, so the Exists check below shows whether a refused text wrote
    // anything.
    host.Remove(SmiFile(0, "testmode")).Remove(SmiFile(1, "testmode"));
    // A blank, a newline or a carriage return in the text is refused before anything is written.
    for (const char* text : {"a b", "a\nb", "a\r"}) {
        SCOPED_TRACE(text);
        QvSmlTestMode bad{false, ""};
        std::snprintf(bad.text, sizeof bad.text, "%s", text);
        EXPECT_EQ(service.SetTestMode(*device, &bad), QV_SML_INVALID_INPUT);
        EXPECT_FALSE(host.Exists(SmiFile(0, "testmode")));
    }
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.SetDieTestMode(*vf, 0, &mode), QV_SML_NOT_SUPPORTED);
}

// The whole-device call writes "1\n" to every die, and the die call writes only its own die. The
// QVP device with isaMajor 0 is refused, and so is a VF.
TEST_F(DeviceOperationBusTest, SecurityPolicyOnBrandsTwoAndFour) {
    auto device = MakeDevice({.dies = 2, .brand = QV_SML_BRAND_QVW});
    ASSERT_EQ(service.SetSecurityPolicy(*device, true), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(1, "securityctl")), "1\n");
    ASSERT_EQ(service.SetDieSecurityPolicy(*device, 0, false), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "securityctl")), "0\n");

    host.Remove(SmiFile(0, "securityctl")).Remove(SmiFile(1, "securityctl"));
    auto brandOne = MakeDevice({.dies = 2, .isaMajor = 0, .brand = QV_SML_BRAND_QVP});
    EXPECT_EQ(service.SetSecurityPolicy(*brandOne, true), QV_SML_NOT_SUPPORTED);
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.SetSecurityPolicy(*vf, true), QV_SML_NOT_SUPPORTED);
    // Neither refusal may leave a securityctl file behind.
    EXPECT_FALSE(host.Exists(SmiFile(0, "securityctl")));
}

// A PF whose VF list names a device the registry does not know.
class QvPfWithUnknownVf : public QvDevice {
public:
    using QvDevice::QvDevice;
    // A single VF id, 777, is reported, so unbinding looks up a device that was never made.
    QvSmlReturn GetVirtualDevices(QvSmlVirtualDeviceIds* ids) const override {
        ids->count = 1;
        ids->ids[0] = 777;
        return QV_SML_SUCCESS;
    }
};

// A device not in PF mode is refused before vf_num is written.
TEST_F(DeviceOperationBusTest, VfNumberNeedsAPfAndKnownVfs) {
    auto device = MakeDevice();
    EXPECT_EQ(service.SetVfNumber(*device, 2), QV_SML_NOT_SUPPORTED);
    EXPECT_FALSE(host.Exists(std::string(c_deviceDir) + "/vf_num"));

    QvPfWithUnknownVf pf(c_deviceDir, 0x9999, 0x4001);
    // PF mode gets the call past the mode check, so the failure comes from the VF lookup.
    pf.SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);
    EXPECT_EQ(service.UnbindAllVf(pf), QV_SML_VF_NOT_FOUND);
}

}  // namespace
