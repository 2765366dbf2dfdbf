/*
 * Exercises QvDevice and QvDeviceFactory against in-memory drivers: QvFakeDriverDataHandler
 * answers channel reads and writes from a map of files, and QvFakeGpuHost lays out device, die and
 * node directories. Most tests build a device from a PCI directory, attach a channel, load state
 * with SetAttributeWithHandler or a Set* step, and then check the getters. That order matters,
 * because getters report only what an earlier set step or the attached channel supplied. Expected
 * values are the library's return codes and the exact bytes it writes into caller buffers,
 * including what it leaves untouched when a call fails.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "sml/core/device.h"
#include "sml/core/device_factory.h"
#include "tests/support/fake_gpu.h"

namespace qvsml {
namespace {

using qvtest::QvFakeDriverDataHandler;
using qvtest::QvFakeGpuHost;

// A device of the fake host with an in-memory channel attached.
struct DeviceWithChannel {
    // Shared, so the device and the test can both hold it; each test reaches the device only
    // through this pointer.
    std::shared_ptr<QvDevice> device;
    // Created per instance, so every DeviceWithChannel has its own channel; tests fill its files
    // before asking the device to load anything.
    std::shared_ptr<QvFakeDriverDataHandler> channel = std::make_shared<QvFakeDriverDataHandler>();
};

// Every device gets vendor id 0x9999; the default device id 0x4020 is overridden where a case
// depends on it, as in the ISA brand table. The channel is attached before returning, so callers
// can set files and then load attributes.
DeviceWithChannel MakeDevice(const std::string& dir, int deviceId = 0x4020) {
    DeviceWithChannel d{std::make_shared<QvDevice>(dir, 0x9999, deviceId)};
    d.device->SetDriverDataHandler(d.channel);
    return d;
}

TEST(DeviceIdentity, DirectoryConstructorSplitsThePciAddress) {
    struct Case {
        const char* dir;
        const char* bdf;
        unsigned bdfUint;
        unsigned domain, bus, device;
    };
    // Expected bdfUint follows domain<<16 | bus<<8 | device<<3 | function: 0000:0a:1f.1 gives
    // 0x0A00 | 0xF8 | 1 = 0x0AF9, and 0001:83:00.0 gives 0x10000 | 0x8300 = 0x18300. The bdf is
    // the last path component, so the directory prefix does not matter.
    const Case cases[] = {
        {"/sys/bus/pci/devices/0000:0a:1f.1", "0000:0a:1f.1", 0x0AF9, 0, 10, 31},
        {"/sys/bus/pci/devices/0001:83:00.0", "0001:83:00.0", 0x18300, 1, 0x83, 0},
        {"0000:zz:00.2", "0000:zz:00.2", 2, 0, 0, 0},  // a part that does not convert stays 0
    };
    for (const auto& c : cases) {
        QvDevice device(c.dir, 0x9999, 0x4020);
        EXPECT_EQ(device.GetBdfId(), c.bdf);
        EXPECT_EQ(device.GetBdfIdUint(), c.bdfUint) << c.dir;
        QvSmlExPciInfo pci{};
        EXPECT_EQ(device.GetPciInfo(&pci), QV_SML_SUCCESS);
        EXPECT_EQ(pci.domain, c.domain);
        EXPECT_EQ(pci.bus, c.bus);
        EXPECT_EQ(pci.device, c.device);
        // The vendor id fills the high 16 bits and the device id the low 16, so 0x9999 and 0x4020
        // give 0x99994020.
        EXPECT_EQ(pci.pciDeviceId, 0x99994020u);
        EXPECT_STREQ(pci.bdfId, c.bdf);
        // A twelve-character address is its own short form.
        EXPECT_STREQ(pci.shortBdfId, c.bdf);
    }
    QvDevice device("/x/0000:0a:1f.1", 1, 2);
    // Die 0 maps to the smi directory and any other die, here 5, maps to smi1.
    EXPECT_EQ(device.GetSmiPath(0), "/x/0000:0a:1f.1/smi/");
    EXPECT_EQ(device.GetSmiPath(5), "/x/0000:0a:1f.1/smi1/");
}

TEST(DeviceIdentity, LongAddressGivesShortAddressOfLastTwelve) {
    // The thirteen-character address keeps its full form in bdfId, while shortBdfId takes its last
    // twelve characters and drops the leading 1.
    QvDevice device("/d/10000:0a:1f.1", 0x9999, 0x4020);
    QvSmlExPciInfo pci{};
    device.GetPciInfo(&pci);
    EXPECT_STREQ(pci.shortBdfId, "0000:0a:1f.1");
    EXPECT_STREQ(pci.bdfId, "10000:0a:1f.1");
}

TEST(DeviceIdentity, GpuIdOfTheSecondDieCarriesTheDriverMarker) {
    QvDevice device(0x9999, 0x4020);
    device.SetDeviceGpuId(0x1234);
    // Die 0 returns the id given to SetDeviceGpuId; die 1 returns a fixed value whatever id was
    // set.
    EXPECT_EQ(device.GetDriverGpuId(0), 0x1234u);
    EXPECT_EQ(device.GetDriverGpuId(1), 0x1FFFFu);
}

TEST(DeviceIdentity, IsaVersionDecidesModelAndBrand) {
    struct Case {
        const char* isa;  // "" no file
        int deviceId;
        int major;
        bool r380, r410, series, p190, r410u, p160;
        QvSmlDeviceBrand brand;
    };
    // The model predicates depend on major, minor and device id together. A minor of -1 or a major
    // of 0 leaves all of them false. A file without a minor line, or with a major that does not
    // parse, yields major -1 just as a missing file does.
    const Case cases[] = {
        {"major: 10\nminor: 88\n", 0x4020, 10, true, false, false, false, false, false, QV_SML_BRAND_QVR},
        {"major: 10\nminor: 89\n", 0x4020, 10, true, false, false, false, false, false, QV_SML_BRAND_QVW},
        {"major: 15\nminor: 3\n", 0x4140, 15, false, true, true, false, false, false, QV_SML_BRAND_QVW},
        {"major: 15\nminor: 4\n", 0x4140, 15, false, true, true, false, false, false, QV_SML_BRAND_QVR},
        {"major: 15\nminor: 20\n", 0x4100, 15, false, false, true, true, false, false, QV_SML_BRAND_QVR},
        {"major: 16\nminor: 7\n", 0x4200, 16, false, false, true, false, true, false, QV_SML_BRAND_QVR},
        {"major: 10\nminor: 20\n", 0x4083, 10, false, false, false, false, false, true, QV_SML_BRAND_QVR},
        {"major: 0x0\nminor: 0\n", 0x4020, 0, false, false, false, false, false, false, QV_SML_BRAND_QVP},
        {"major: 10\nminor: -1\n", 0x4020, 10, false, false, false, false, false, false, QV_SML_BRAND_QVR},
        // Unreadable ISA: major -1, no predicate holds, brand from the PCI id.
        {"", 0x0A01, -1, false, false, false, false, false, false, QV_SML_BRAND_QVP},
        {"major: x\nminor: 1\n", 0x40A0, -1, false, false, false, false, false, false, QV_SML_BRAND_QVW},
        {"major: 15\n", 0x7801, -1, false, false, false, false, false, false, QV_SML_BRAND_QVR},
        {"", 0x1111, -1, false, false, false, false, false, false, QV_SML_BRAND_UNKNOWN},
    };
    for (const auto& c : cases) {
        auto d = MakeDevice("/d/0000:01:00.0", c.deviceId);
        // Leaving the ISA file unset makes the channel read fail, and the rows with an empty
        // string use this to check the fallback to the PCI device id.
        if (*c.isa) d.channel->SetFile(0, SELVO_SMI_SHOWISAVERSION, c.isa);
        // Attributes load only here, so every getter below reflects this one read of the ISA file.
        d.device->SetAttributeWithHandler();
        SCOPED_TRACE(c.isa);
        EXPECT_EQ(d.device->GetIsaVersion(), c.major);
        EXPECT_EQ(d.device->IsQvr380(), c.r380);
        EXPECT_EQ(d.device->IsQvr410(), c.r410);
        EXPECT_EQ(d.device->IsQvr410Series(), c.series);
        EXPECT_EQ(d.device->IsQvp190(), c.p190);
        EXPECT_EQ(d.device->IsQvr410u(), c.r410u);
        EXPECT_EQ(d.device->IsQvp160(), c.p160);
        EXPECT_EQ(d.device->GetDeviceBrand(), c.brand);
    }
}

TEST(DeviceIdentity, BrandTablesUnderTheDeviceModelsNames) {
    // The namespace-level tables and the class members are the same objects, so either name
    // reaches one map.
    EXPECT_EQ(&QvDevice::c_isaBrandMap, &c_isaBrandMap);
    EXPECT_EQ(&QvDevice::c_wSeriesIsaVersionMap, &c_wSeriesIsaVersionMap);
    // c_isaBrandMap has five entries, one keyed 20; c_wSeriesIsaVersionMap has two majors, with
    // minor 89 listed under major 10.
    EXPECT_EQ(QvDevice::c_isaBrandMap.size(), 5u);
    EXPECT_EQ(QvDevice::c_isaBrandMap.at(20), QV_SML_BRAND_ISA20);
    EXPECT_EQ(QvDevice::c_wSeriesIsaVersionMap.size(), 2u);
    EXPECT_EQ(QvDevice::c_wSeriesIsaVersionMap.at(10).count(89), 1u);
}

TEST(DeviceIdentity, BoardTypeTextAndRoom) {
    struct Case {
        const char* file;
        unsigned room;
        QvSmlReturn rc;
        unsigned roomAfter;
        const char* text;
    };
    // room is in and out. When the text plus its terminator does not fit, the call fails, writes
    // nothing and reports the needed size: 0x123 needs five characters and a terminator, so 6,
    // while 0x17 fits exactly in 5. The file is parsed as a number and printed back in hex, so
    // decimal 23 becomes 0x17 and unparsable text becomes 0x0.
    const Case cases[] = {
        {"0x17\n", 5, QV_SML_SUCCESS, 5, "0x17"},
        {"0x123\n", 5, QV_SML_INPUT_TOO_SMALL, 6, ""},
        {"23", 16, QV_SML_SUCCESS, 16, "0x17"},
        {"garbage", 16, QV_SML_SUCCESS, 16, "0x0"},
    };
    for (const auto& c : cases) {
        auto d = MakeDevice("/d/0000:01:00.0");
        d.channel->SetFile(0, SELVO_SMI_SHOWBOARDTYPE, c.file);
        d.device->SetAttributeWithHandler();
        char text[16] = "";
        unsigned room = c.room;
        EXPECT_EQ(d.device->GetBoardType(&room, text), c.rc) << c.file;
        EXPECT_EQ(room, c.roomAfter);
        EXPECT_STREQ(text, c.text);
    }
    auto d = MakeDevice("/d/0000:01:00.0");
    d.channel->SetFile(0, SELVO_SMI_SHOWBOARDTYPE, "18");
    d.device->SetAttributeWithHandler();
    // The model predicate reads the board type that SetAttributeWithHandler loaded.
    EXPECT_TRUE(d.device->IsQvr350());
}

TEST(DeviceIdentity, DeviceInfoNeedsAnAddress) {
    QvDevice empty;
    QvSmlDeviceInfo info{};
    info.deviceId = 77;
    // A default-constructed device has no address, so GetDeviceInfo fails before writing any field
    // and deviceId keeps 77.
    EXPECT_EQ(empty.GetDeviceInfo(&info), QV_SML_NO_DEVICES);
    EXPECT_EQ(info.deviceId, 77u);

    QvDevice device("/d/0000:01:00.0", 0x9999, 0x4020);
    device.SetDeviceId(3);
    device.SetDeviceGpuId(0x11);
    device.SetDeviceNodeId(1);
    // The 120-character uuid is cut to 95 characters in the fixed-size field.
    device.SetDeviceUuid(std::string(120, 'u'));
    device.SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    info.reserved = 0xABCD;
    ASSERT_EQ(device.GetDeviceInfo(&info), QV_SML_SUCCESS);
    EXPECT_EQ(info.deviceId, 3u);
    EXPECT_EQ(info.reserved, 0xABCDu);  // the library never writes it
    EXPECT_EQ(info.gpuId, 0x11u);
    EXPECT_EQ(info.nodeId, 1u);
    EXPECT_STREQ(info.bdfId, "0000:01:00.0");
    EXPECT_EQ(std::strlen(info.uuid), 95u);
    EXPECT_EQ(info.virtualizationMode, QV_SML_VIRTUALIZATION_VF);
    // IsVf and IsPf follow the virtualization mode set above.
    EXPECT_TRUE(device.IsVf());
    EXPECT_FALSE(device.IsPf());
}

TEST(DeviceFiles, InitializeReadsSubsystemIdsAndName) {
    QvFakeGpuHost gpus;
    // The first GPU supplies a card name through the driver. The others fall back to a name chosen
    // by device id: a known id gets a model name and an unknown one its hex id.
    gpus.AddGpu({.bdf = "0000:01:00.0", .deviceId = 0x4020, .cardName = "Card From Driver"});
    gpus.AddGpu({.bdf = "0000:02:00.0", .deviceId = 0x4001});
    gpus.AddGpu({.bdf = "0000:03:00.0", .deviceId = 0x7777});
    // Corrupting subsystem_device on the second GPU makes the subsystem step stop at its first
    // parse failure, leaving both ids at 0.
    gpus.Host().File(gpus.DeviceDir("0000:02:00.0") + "/subsystem_device", "not a number\n");
    struct Case {
        const char* bdf;
        const char* name;
        unsigned subDevice, subVendor;
    };
    const Case cases[] = {
        {"0000:01:00.0", "Card From Driver", 1, 0x9999},
        {"0000:02:00.0", "QVR310", 0, 0},  // the first failure ends the subsystem step
        {"0000:03:00.0", "0x7777", 1, 0x9999},
    };
    for (const auto& c : cases) {
        // The seventh character of the address is the bus digit, which picks the device id that
        // AddGpu gave that GPU.
        auto device = QvDeviceFactory().CreateDevice(gpus.DeviceDir(c.bdf), 0x9999, c.bdf[6] == '1' ? 0x4020
                                                                                   : c.bdf[6] == '2' ? 0x4001
                                                                                                     : 0x7777);
        EXPECT_EQ(device->GetDeviceName(), c.name);
        EXPECT_EQ(device->GetSubsystemDeviceId(), c.subDevice) << c.bdf;
        EXPECT_EQ(device->GetSubsystemVendorId(), c.subVendor) << c.bdf;
    }
}

TEST(DeviceFiles, DieCountAndDieIdFromTheDirectory) {
    QvFakeGpuHost gpus;
    // dieId 3 is laid out for the first GPU so that SetDieId can read it back.
    gpus.AddGpu({.bdf = "0000:01:00.0", .dies = 1, .dieId = 3});
    gpus.AddGpu({.bdf = "0000:02:00.0", .dies = 2});
    QvDevice one(gpus.DeviceDir("0000:01:00.0"), 0x9999, 0x4020);
    QvDevice two(gpus.DeviceDir("0000:02:00.0"), 0x9999, 0x4020);
    // GetDieCount and IsQvMCM report only what SetDieCount read from the directory, so it runs
    // first; two dies make the device an MCM.
    one.SetDieCount();
    two.SetDieCount();
    EXPECT_EQ(one.GetDieCount(), 1u);
    EXPECT_FALSE(one.IsQvMCM());
    EXPECT_EQ(two.GetDieCount(), 2u);
    EXPECT_TRUE(two.IsQvMCM());
    EXPECT_EQ(one.SetDieId(), QV_SML_SUCCESS);
    EXPECT_EQ(one.GetDieId(), 3);

    // Replacing die 0's topology with a file that lacks the expected line makes SetDieId fail with
    // a sysfs error.
    gpus.DieFile("0000:02:00.0", 0, "showtopology", "board: 1\n");
    EXPECT_EQ(two.SetDieId(), QV_SML_SYSFS_ERROR);
    QvDevice missing(gpus.DeviceDir("0000:09:00.0"), 0x9999, 0x4020);
    EXPECT_EQ(missing.SetDieId(), QV_SML_SYSFS_ERROR);
    one.SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    // A virtual function is refused before any read, even though this device's topology file is
    // readable.
    EXPECT_EQ(one.SetDieId(), QV_SML_NOT_SUPPORTED);
}

TEST(DeviceFiles, RealPathAndRoom) {
    QvFakeGpuHost gpus;
    gpus.Host().Dir("/sys/devices/pci0000:00/0000:01:00.0");
    // The bus path is a link into /sys/devices, so the real path is the resolved target.
    gpus.Host().Link("/sys/bus/pci/devices/0000:01:00.0", "/sys/devices/pci0000:00/0000:01:00.0");
    QvDevice device("/sys/bus/pci/devices/0000:01:00.0", 0x9999, 0x4020);
    const std::string want = "/sys/devices/pci0000:00/0000:01:00.0";
    char path[128] = "";
    // length is in and out. On a short buffer the call reports the needed size, which is the
    // target length plus the terminator, and leaves path unchanged.
    unsigned length = 10;
    EXPECT_EQ(device.GetDeviceRealPath(path, &length), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(length, want.size() + 1);
    EXPECT_STREQ(path, "");
    // A zero length also fails without writing.
    length = 0;
    EXPECT_EQ(device.GetDeviceRealPath(path, &length), QV_SML_INPUT_TOO_SMALL);
    length = sizeof(path);
    EXPECT_EQ(device.GetDeviceRealPath(path, &length), QV_SML_SUCCESS);
    EXPECT_EQ(path, want);
    EXPECT_EQ(length, want.size() + 1);
    // No link exists for this address, so resolving fails with a sysfs error.
    QvDevice gone("/sys/bus/pci/devices/0000:09:00.0", 0x9999, 0x4020);
    EXPECT_EQ(gone.GetDeviceRealPath(path, &length), QV_SML_SYSFS_ERROR);
}

TEST(DeviceState, PhysicalFunctionIsActiveElseTheNodeDecides) {
    auto d = MakeDevice("/d/0000:01:00.0");
    // state starts at -1 so that each call is seen to write it.
    int state = -1;
    // With no virtualization mode set, the state comes from the node's active value read through
    // the channel.
    d.channel->active = 0;
    EXPECT_EQ(d.device->GetDeviceState(&state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 0);
    d.channel->active = 1;
    EXPECT_EQ(d.device->GetDeviceState(&state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1);
    // A failed read passes the error through and still sets state to 0.
    d.channel->activeResult = QV_SML_SYSFS_ERROR;
    EXPECT_EQ(d.device->GetDeviceState(&state), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(state, 0);
    // A physical function reports active without asking the channel, even while the node read is
    // failing.
    d.device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);
    EXPECT_EQ(d.device->GetDeviceState(&state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1);
}

TEST(DeviceState, DieUnavailableReasonParsesCodeAndText) {
    struct Case {
        const char* file;  // nullptr: no file
        QvSmlReturn rc;
        unsigned reason;
        const char* text;
    };
    // Longer than the text field, to check truncation.
    const std::string longText(80, 't');
    // The first line is the reason code and the second the text. The code is stored before the
    // text is checked, so a file with no second line fails with reason 5 already written. An empty
    // file succeeds and writes nothing. A code that does not parse, or a file reporting not
    // supported, leaves both fields unchanged.
    const Case cases[] = {
        {"5\nclock failure\n", QV_SML_SUCCESS, 5, "clock failure"},
        {"5\n", QV_SML_SYSFS_ERROR, 5, "prev"},  // the code stays written
        {"", QV_SML_SUCCESS, 0, "prev"},
        {"x\nsome text\n", QV_SML_SYSFS_ERROR, 99, "prev"},
        {"not supported\n", QV_SML_NOT_SUPPORTED, 99, "prev"},
        {nullptr, QV_SML_NOT_SUPPORTED, 99, "prev"},
    };
    for (const auto& c : cases) {
        auto d = MakeDevice("/d/0000:01:00.0");
        if (c.file) d.channel->inactiveReasons[1] = c.file;
        QvSmlDeviceUnavailableReasonInfo info{};
        // Sentinel values show which fields each case writes.
        info.reason = 99;
        std::strcpy(info.text, "prev");
        EXPECT_EQ(d.device->GetDieUnavailableReason(1, &info), c.rc) << (c.file ? c.file : "(none)");
        EXPECT_EQ(info.reason, c.reason);
        EXPECT_STREQ(info.text, c.text);
    }
    auto d = MakeDevice("/d/0000:01:00.0");
    d.channel->inactiveReasons[0] = "7\n" + longText + "\n";
    QvSmlDeviceUnavailableReasonInfo info{};
    ASSERT_EQ(d.device->GetDieUnavailableReason(0, &info), QV_SML_SUCCESS);
    // The 80 characters are cut to 63, leaving room for the terminator.
    EXPECT_EQ(std::strlen(info.text), 63u);
}

TEST(DeviceState, DeviceReasonWalksDiesUntilOneIsUnavailable) {
    QvFakeGpuHost gpus;
    gpus.AddGpu({.bdf = "0000:01:00.0", .dies = 2});
    auto d = MakeDevice(gpus.DeviceDir("0000:01:00.0"));
    // The walk covers the dies GetDieCount reports, so the count is loaded first.
    d.device->SetDieCount();
    // Die 0 reports code 0, so the walk moves on and returns die 1's code and text.
    d.channel->inactiveReasons[0] = "0\navailable\n";
    d.channel->inactiveReasons[1] = "4\nsecond die down\n";
    QvSmlDeviceUnavailableReasonInfo info{};
    EXPECT_EQ(d.device->GetDeviceUnavailableReason(&info), QV_SML_SUCCESS);
    EXPECT_EQ(info.reason, 4u);
    EXPECT_STREQ(info.text, "second die down");

    // Once die 0 reports a nonzero code, the walk stops there and does not consult die 1.
    d.channel->inactiveReasons[0] = "2\nfirst die down\n";
    EXPECT_EQ(d.device->GetDeviceUnavailableReason(&info), QV_SML_SUCCESS);
    EXPECT_EQ(info.reason, 2u);
    EXPECT_STREQ(info.text, "first die down");

    // With die 0's file gone, the first read fails and the walk returns not supported instead of
    // trying die 1.
    d.channel->inactiveReasons.erase(0);
    EXPECT_EQ(d.device->GetDeviceUnavailableReason(&info), QV_SML_NOT_SUPPORTED);
    // A physical function answers reason 0 without reading any die.
    d.device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);
    EXPECT_EQ(d.device->GetDeviceUnavailableReason(&info), QV_SML_SUCCESS);
    EXPECT_EQ(info.reason, 0u);
}

TEST(DeviceRegisters, ValueOfTheFirstValLine) {
    struct Case {
        const char* answer;
        QvSmlReturn rc;
        unsigned value;
    };
    // The first line starting with val gives the value, read as hex with or without the 0x prefix;
    // later val lines are ignored. No val line, or digits that do not parse, fail with a sysfs
    // error and leave value at its sentinel 7. A val of not support maps to not supported.
    const Case cases[] = {
        {"addr 0x1000\nval 0x0000abcd\nval 0x1\n", QV_SML_SUCCESS, 0xabcd},
        {"val ffffffff\n", QV_SML_SUCCESS, 0xffffffff},
        {"addr 0x1000\n", QV_SML_SYSFS_ERROR, 7},
        {"val zz\n", QV_SML_SYSFS_ERROR, 7},
        {"val not support\n", QV_SML_NOT_SUPPORTED, 7},
    };
    // A channel whose register file answers with a fixed text.
    struct FixedAnswer : QvFakeDriverDataHandler {
        std::string answer;
        // The read always succeeds, so each return code comes from the device's parsing of the
        // text.
        QvSmlReturn ReadRegister(unsigned, unsigned long, std::string& text) override {
            text = answer;
            return QV_SML_SUCCESS;
        }
    };
    for (const auto& c : cases) {
        auto channel = std::make_shared<FixedAnswer>();
        channel->answer = c.answer;
        QvDevice device("/d/0000:01:00.0", 0x9999, 0x4020);
        device.SetDriverDataHandler(channel);
        unsigned value = 7;
        EXPECT_EQ(device.GetRegisterData(0, 0x1000, &value), c.rc) << c.answer;
        EXPECT_EQ(value, c.value);
    }
}

TEST(DeviceRegisters, ForwardersReachTheAttachedChannel) {
    auto d = MakeDevice("/d/0000:01:00.0");
    // SetDriverDataHandler tells the channel which device it serves.
    EXPECT_EQ(d.channel->attachedTo, d.device.get());
    d.channel->SetFile(1, SELVO_SMI_SHOWTEMP, "t");
    std::string text;
    EXPECT_EQ(d.device->FetchDriverData(1, SELVO_SMI_SHOWTEMP, text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "t");
    EXPECT_EQ(d.device->SetDriverData(1, SELVO_SMI_SHOWTEMP, "w"), QV_SML_SUCCESS);
    // Writes land in the fake's written map, keyed by die and opcode.
    EXPECT_EQ((d.channel->written[{1, SELVO_SMI_SHOWTEMP}]), "w");
    // The fake's register writes and reads share storage, so the value written comes back on the
    // read.
    EXPECT_EQ(d.device->SetRegisterData(0, 0x20, 9), QV_SML_SUCCESS);
    unsigned value = 0;
    EXPECT_EQ(d.device->GetRegisterData(0, 0x20, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 9u);

    QvDevice noChannel(0x9999, 0x4020);  // built from PCI ids only
    // A device built from PCI ids only has no channel, so forwarded calls report not supported.
    EXPECT_EQ(noChannel.FetchDriverData(0, SELVO_SMI_SHOWTEMP, text), QV_SML_NOT_SUPPORTED);
}

TEST(DeviceAp, PropertiesGiveDpcCountMasksAndApsPerDpc) {
    QvFakeGpuHost gpus;
    // Node files live under this path followed by the node id, so both are set on the device
    // before reading.
    const std::string root = std::string(QvFakeGpuHost::c_classDir) + "layout/nodes/";
    // With dpc_count 2, only the first two ap_mask lines appear in apMask. ap_per_dpc is reported
    // one higher, so 7 becomes 8.
    gpus.NodeFile(3, "properties", "dpc_count 2\nap_mask 5\nap_mask 6\nap_mask 7\nap_per_dpc 7\nap_mask 9\n");
    gpus.NodeFile(3, "properties1", "ap_mask 1\nap_per_dpc 3\n");
    QvDevice device("/d/0000:01:00.0", 0x9999, 0x4020);
    device.SetDeviceNodePath(root);
    device.SetDeviceNodeId(3);
    // The brand is set directly because the support check depends on it.
    device.SetDeviceBrand(QV_SML_BRAND_QVR);
    QvSmlXcoreAp ap{};
    ASSERT_EQ(device.GetApAvailableInfo(&ap, 0), QV_SML_SUCCESS);
    EXPECT_EQ(ap.dpcCount, 2);
    EXPECT_EQ(ap.apMask[0], 5);
    EXPECT_EQ(ap.apMask[1], 6);
    EXPECT_EQ(ap.apMask[2], 0);  // the third is skipped
    EXPECT_EQ(ap.apPerDpc, 8);
    // Die 1 reads properties1; without a DPC count the answer is 4.
    EXPECT_EQ(device.GetApAvailableInfo(&ap, 1), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(device.GetApAvailableInfo(&ap, 2), QV_SML_SUCCESS);  // any other die reads properties

    // AP info is refused for the QVP brand, and for QVW on a physical function.
    device.SetDeviceBrand(QV_SML_BRAND_QVP);
    EXPECT_EQ(device.GetApAvailableInfo(&ap, 0), QV_SML_NOT_SUPPORTED);
    device.SetDeviceBrand(QV_SML_BRAND_QVW);
    device.SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);
    EXPECT_EQ(device.GetApAvailableInfo(&ap, 0), QV_SML_NOT_SUPPORTED);
    device.SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_NONE);
    // Node 4 has no properties file, so the read fails.
    device.SetDeviceNodeId(4);
    EXPECT_EQ(device.GetApAvailableInfo(&ap, 0), QV_SML_SYSFS_ERROR);
}

TEST(DeviceAp, LargestApsPerDpcWrapsInsteadOfOverflowing) {
    QvFakeGpuHost gpus;
    gpus.NodeFile(3, "properties", "dpc_count 1\nap_mask 3\nap_per_dpc 2147483647\n");
    QvDevice device("/d/0000:01:00.0", 0x9999, 0x4020);
    device.SetDeviceNodePath(std::string(QvFakeGpuHost::c_classDir) + "layout/nodes/");
    device.SetDeviceNodeId(3);
    device.SetDeviceBrand(QV_SML_BRAND_QVR);
    QvSmlXcoreAp ap{};
    ASSERT_EQ(device.GetApAvailableInfo(&ap, 0), QV_SML_SUCCESS);
    EXPECT_EQ(ap.apMask[0], 3);
    // Because the reported value is one higher than the file's, INT_MAX wraps to INT_MIN instead
    // of being rejected.
    EXPECT_EQ(ap.apPerDpc, INT_MIN);
}

TEST(DeviceVf, VirtualDevicesInAscendingOrder) {
    auto pf = std::make_shared<QvDevice>("/d/0000:01:00.0", 0x9999, 0x4020);
    // Virtual devices are keyed by id, so adding 7 twice leaves one entry, and GetVirtualDevices
    // lists the ids in ascending order.
    pf->AddVirtualizedDevice(7, std::make_shared<QvDevice>(0x9999, 0x4038));
    pf->AddVirtualizedDevice(2, std::make_shared<QvDevice>(0x9999, 0x4038));
    pf->AddVirtualizedDevice(7, std::make_shared<QvDevice>(0x9999, 0x4038));
    QvSmlVirtualDeviceIds ids{};
    // count starts at 55 to show that the call overwrites it with the number of ids.
    ids.count = 55;
    EXPECT_EQ(pf->GetVirtualDevices(&ids), QV_SML_SUCCESS);
    ASSERT_EQ(ids.count, 2);
    EXPECT_EQ(ids.ids[0], 2u);
    EXPECT_EQ(ids.ids[1], 7u);
    EXPECT_EQ(pf->GetNumOfVirtualizedDevice(), 2u);

    // The VF list is keyed by address.
    pf->AddVfList("0000:01:00.4", {3, 2, "0000:01:00.4"});
    pf->AddVfList("0000:01:00.4", {9, 1, "0000:01:00.4"});  // an address already listed keeps its entry
    EXPECT_EQ(pf->GetVfList().at("0000:01:00.4").vfIndex, 3);
}

}  // namespace
}  // namespace qvsml
