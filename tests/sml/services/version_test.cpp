/*
 * Tests QvVersion against a fake driver channel and a fake host: version texts come from per-die
 * interface files, and the compute platform version comes from shared libraries the tests install
 * under fixed paths. Each test sets channel files, installs or removes libraries, calls one getter
 * and checks the return code, the buffer and, where one is passed, the length. Buffers start as
 * "sentinel" so a case can tell an untouched buffer from one filled with "unknown" or a cut copy.
 * The library tests also check with dlopen that nothing stays mapped after a call.
 */
#include "sml/services/version.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "sml/core/device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/fake_host.h"

namespace qvsml {
namespace {

using qvtest::QvFakeDriverDataHandler;

using ScopedEnv = qvtest::QvScopedEnv;

// Reads a whole file in binary so the built library bytes are copied into the fake host byte for
// byte.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stand-in libraries built by tests/sml/version_libs.
enum class Lib { None, RuntimeOk, RuntimeFail, SdkOk, SdkFail, SdkUnterminated, NoSymbol, NotALibrary };

// Maps each library kind to its bytes. NotALibrary yields plain text so that loading it fails.
// None yields nothing because Install only removes the file for it.
std::string LibBytes(Lib lib) {
    switch (lib) {
    case Lib::RuntimeOk: return FileBytes(QV_VERSION_LIB_RUNTIME_OK);
    case Lib::RuntimeFail: return FileBytes(QV_VERSION_LIB_RUNTIME_FAIL);
    case Lib::SdkOk: return FileBytes(QV_VERSION_LIB_SDK_OK);
    case Lib::SdkFail: return FileBytes(QV_VERSION_LIB_SDK_FAIL);
    case Lib::SdkUnterminated: return FileBytes(QV_VERSION_LIB_SDK_UNTERMINATED);
    case Lib::NoSymbol: return FileBytes(QV_VERSION_LIB_NO_SYMBOL);
    case Lib::NotALibrary: return "this is not a shared library\n";
    case Lib::None: break;
    }
    return {};
}

// Default install paths of the runtime and SDK libraries as seen inside the fake host.
constexpr const char* c_runtimePath = "/opt/zelu/lib/libzrruntime.so";
constexpr const char* c_sdkPath = "/opt/qvp110/lib/libqvsdk.so";

class VersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh device backed by the shared fake channel and branded QVR, the
        // brand served by the runtime library.
        device = std::make_shared<QvDevice>("/sys/bus/pci/devices/0000:03:00.0", 0x9999, 0x4020);
        device->SetDriverDataHandler(channel);
        device->SetDeviceBrand(QV_SML_BRAND_QVR);
    }

    void Install(const char* path, Lib lib) {
        // Removing first lets a case swap one library kind for another or leave the path empty.
        host.Remove(path);
        if (lib != Lib::None) host.File(path, LibBytes(lib));
    }

    // True while the library file of the fake host is still mapped into the process.
    bool StillLoaded(const char* path) {
        // RTLD_NOLOAD returns a handle only if the library is already mapped and never loads it.
        // The dlclose undoes the reference this lookup added.
        void* handle = dlopen(host.Real(path).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    // ZELU_PATH is unset for every test, so the runtime is looked up at its default root.
    ScopedEnv zeluPath{"ZELU_PATH", nullptr};
    qvtest::QvFakeHost host;
    std::shared_ptr<QvFakeDriverDataHandler> channel = std::make_shared<QvFakeDriverDataHandler>();
    std::shared_ptr<QvDevice> device;
    QvVersion versions;
};

// For driver and VBIOS units the value after the first colon, trimmed of blanks and tabs, is
// copied, and length becomes the bytes needed with the terminator. "5.1.0" needs 6, so room 6
// passes, room 5 fails with "unknown" cut to "unkn" and length 6, and room 0 leaves the buffer
// untouched. An empty value or file is a sysfs error and a missing file is unsupported; both leave
// length as given.
TEST_F(VersionTest, DriverVersionTextsAndTheirLengths) {
    struct Case {
        const char* name;
        QvSmlVersionUnit unit;
        const char* text;  // nullptr: no interface file
        unsigned length;
        int rc;
        const char* want;  // buffer afterwards
        unsigned wantLength;
    };
    const Case cases[] = {
        {"tag, colon, blanks", QV_SML_VERSION_UNIT_VBIOS, "VBIOS version:  1.4.2 \t\n", 64, QV_SML_SUCCESS, "1.4.2", 6},
        {"no colon", QV_SML_VERSION_UNIT_VBIOS, " \t2.0.1\n\n", 64, QV_SML_SUCCESS, "2.0.1", 6},
        {"colon inside the version", QV_SML_VERSION_UNIT_DRIVER, "driver: 5.1:rc2\n", 64, QV_SML_SUCCESS, "5.1:rc2",
         8},
        {"exact room", QV_SML_VERSION_UNIT_DRIVER, "driver: 5.1.0\n", 6, QV_SML_SUCCESS, "5.1.0", 6},
        {"one short", QV_SML_VERSION_UNIT_DRIVER, "driver: 5.1.0\n", 5, QV_SML_INPUT_TOO_SMALL, "unkn", 6},
        {"no room", QV_SML_VERSION_UNIT_DRIVER, "driver: 5.1.0\n", 0, QV_SML_INPUT_TOO_SMALL, "sentinel", 6},
        {"empty version", QV_SML_VERSION_UNIT_VBIOS, "VBIOS version: \t\n", 64, QV_SML_SYSFS_ERROR, "unknown", 64},
        {"empty file", QV_SML_VERSION_UNIT_VBIOS, "", 64, QV_SML_SYSFS_ERROR, "unknown", 64},
        {"no interface file", QV_SML_VERSION_UNIT_DRIVER, nullptr, 64, QV_SML_NOT_SUPPORTED, "unknown", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing between cases keeps a file from an earlier case from answering the no-file
        // case.
        channel->files.clear();
        if (c.text) {
            channel->SetFile(0, c.unit == QV_SML_VERSION_UNIT_VBIOS ? SELVO_SMI_SHOWVBIOS : SELVO_SMI_SHOWDRIVERVERSION,
                             c.text);
        }
        // The sentinel shows which cases leave the buffer untouched.
        char buffer[64] = "sentinel";
        unsigned length = c.length;
        EXPECT_EQ(versions.GetDieUnitVersion(*device, 0, c.unit, buffer, &length), c.rc);
        EXPECT_STREQ(buffer, c.want);
        EXPECT_EQ(length, c.wantLength);
    }
}

TEST_F(VersionTest, SecondDieReadsItsOwnFiles) {
    // Die 1 gets a different text so that a read of die 0's file would show.
    channel->SetFile(0, SELVO_SMI_SHOWVBIOS, "VBIOS: 1.0\n");
    channel->SetFile(1, SELVO_SMI_SHOWVBIOS, "VBIOS: 1.1\n");
    char buffer[64] = {};
    unsigned length = sizeof buffer;
    EXPECT_EQ(versions.GetDieUnitVersion(*device, 1, QV_SML_VERSION_UNIT_VBIOS, buffer, &length), QV_SML_SUCCESS);
    EXPECT_STREQ(buffer, "1.1");
}

// Each line goes to the first unit name found in a fixed search order, so SMP0 beats MCU and VR1
// beats MCU on one line; only the first word after the colon is kept. Absent units read "unknown"
// for SMP0 and SMP1 and "not support" for the rest. Unknown keys and "not support" values are
// skipped, and a later line overwrites an earlier one. A line without a colon leaves every unit at
// its default, even SMP0 from the line before it.
TEST_F(VersionTest, FirmwareUnitsFromTheFirmwareText) {
    struct Case {
        const char* name;
        const char* text;
        const char* smp0;
        const char* smp1;
        const char* ccx1;
        const char* mcu;
        const char* vr0;
        const char* vr1;
    };
    const Case cases[] = {
        {"units and an unknown key", "SMP0 fw: 2.1.0 build7\nCCX1 fw: 0.9\nPMU fw: 3\n", "2.1.0", "unknown", "0.9",
         "not support", "not support", "not support"},
        {"VR1 is searched before MCU", "VR0 ver: 1.0\nMCU VR1: 2.0\n", "unknown", "unknown", "not support",
         "not support", "1.0", "2.0"},
        {"SMP0 before MCU", "SMP0 MCU: 7.7\n", "7.7", "unknown", "not support", "not support", "not support",
         "not support"},
        {"a later key overwrites", "SMP1: 1\nSMP1 again: 2\n", "unknown", "2", "not support", "not support",
         "not support", "not support"},
        {"not support lines are skipped", "SMP0: not support\nMCU: 4.4\n", "unknown", "unknown", "not support", "4.4",
         "not support", "not support"},
        {"a line without a colon", "SMP0: 1\ngarbage\n", "unknown", "unknown", "not support", "not support",
         "not support", "not support"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel->SetFile(0, SELVO_SMI_SHOWFWINFO, c.text);
        QvSmlVersion version{};
        versions.GetDieVersion(*device, 0, &version);
        const QvSmlFwVersion& fw = version.fwVersion;
        EXPECT_STREQ(fw.smp0, c.smp0);
        EXPECT_STREQ(fw.smp1, c.smp1);
        // No case names CCX0, so it keeps its default throughout.
        EXPECT_STREQ(fw.ccx0, "not support");
        EXPECT_STREQ(fw.ccx1, c.ccx1);
        EXPECT_STREQ(fw.mcu, c.mcu);
        EXPECT_STREQ(fw.vr0, c.vr0);
        EXPECT_STREQ(fw.vr1, c.vr1);
    }
}

TEST_F(VersionTest, FirmwareVersionIsCutTo63Characters) {
    // Eighty characters are given so the cut is visible; the stored value ends after 63 of them.
    channel->SetFile(0, SELVO_SMI_SHOWFWINFO, "CCX3: " + std::string(80, 'x') + "\n");
    QvSmlVersion version{};
    versions.GetDieVersion(*device, 0, &version);
    EXPECT_EQ(std::string(version.fwVersion.ccx3), std::string(63, 'x'));
}

// Firmware units come from the firmware text, and unlike the driver units a success leaves length
// as given. Too little room gives "unkn" and length 6 for "11.22". A unit missing from the text is
// unsupported. An out-of-range unit number is invalid input, with "unknown" cut to the room ("un"
// for room 3) and length untouched.
TEST_F(VersionTest, OneFirmwareUnit) {
    channel->SetFile(0, SELVO_SMI_SHOWFWINFO, "SMP0 fw: 2.1.0 build7\nCCX2: 11.22\n");
    struct Case {
        QvSmlVersionUnit unit;
        unsigned length;
        int rc;
        const char* want;
        unsigned wantLength;
    };
    const Case cases[] = {
        {QV_SML_VERSION_UNIT_SMP0, 64, QV_SML_SUCCESS, "2.1.0", 64},   // *length unchanged
        {QV_SML_VERSION_UNIT_CCX2, 64, QV_SML_SUCCESS, "11.22", 64},
        {QV_SML_VERSION_UNIT_CCX2, 5, QV_SML_INPUT_TOO_SMALL, "unkn", 6},
        {QV_SML_VERSION_UNIT_SMP1, 64, QV_SML_NOT_SUPPORTED, "unknown", 64},
        {static_cast<QvSmlVersionUnit>(8), 64, QV_SML_INVALID_INPUT, "unknown", 64},
        {static_cast<QvSmlVersionUnit>(8), 3, QV_SML_INVALID_INPUT, "un", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        char buffer[64] = "sentinel";
        unsigned length = c.length;
        EXPECT_EQ(versions.GetDieUnitVersion(*device, 0, c.unit, buffer, &length), c.rc);
        EXPECT_STREQ(buffer, c.want);
        EXPECT_EQ(length, c.wantLength);
    }
}

TEST_F(VersionTest, WholeRecordKeepsPresetTextsOnFailures) {
    channel->SetFile(0, SELVO_SMI_SHOWVBIOS, "VBIOS version: 1.4.2\n");
    // Sixty-four digits and a terminator exceed what the record's driver field takes, so that
    // field keeps "unknown" while the whole call still succeeds.
    channel->SetFile(0, SELVO_SMI_SHOWDRIVERVERSION, "driver: " + std::string(64, '9') + "\n");  // needs 65 bytes
    Install(c_runtimePath, Lib::RuntimeOk);
    QvSmlVersion version{};
    EXPECT_EQ(versions.GetVersion(*device, &version), QV_SML_SUCCESS);
    EXPECT_STREQ(version.biosVersion, "1.4.2");
    EXPECT_STREQ(version.driverVersion, "unknown");
    EXPECT_STREQ(version.zeluVersion, "12.34.0.1");
    EXPECT_STREQ(version.fwVersion.smp0, "unknown");  // no firmware text
    EXPECT_STREQ(version.fwVersion.vr1, "not support");
}

// QVP reads the SDK library, while QVR and QVW read the runtime. ISA20 and unknown brands are
// unsupported and leave the platform text as preset, yet the VBIOS version is filled for every
// brand.
TEST_F(VersionTest, ComputePlatformByBrand) {
    channel->SetFile(0, SELVO_SMI_SHOWVBIOS, "VBIOS version: 1.4.2\n");
    Install(c_runtimePath, Lib::RuntimeOk);
    Install(c_sdkPath, Lib::SdkOk);
    struct Case {
        QvSmlDeviceBrand brand;
        int rc;
        const char* platform;
    };
    const Case cases[] = {
        {QV_SML_BRAND_QVP, QV_SML_SUCCESS, "p110 sdk 3.1.4"},
        {QV_SML_BRAND_QVR, QV_SML_SUCCESS, "12.34.0.1"},
        {QV_SML_BRAND_QVW, QV_SML_SUCCESS, "12.34.0.1"},
        {QV_SML_BRAND_ISA20, QV_SML_NOT_SUPPORTED, "as set"},
        {QV_SML_BRAND_UNKNOWN, QV_SML_NOT_SUPPORTED, "as set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.brand));
        device->SetDeviceBrand(c.brand);
        QvSmlVersion version{};
        // Presetting the field shows which brands leave it untouched.
        std::strcpy(version.zeluVersion, "as set");
        EXPECT_EQ(versions.GetDieVersion(*device, 0, &version), c.rc);
        EXPECT_STREQ(version.biosVersion, "1.4.2");  // filled whatever the brand
        EXPECT_STREQ(version.zeluVersion, c.platform);
    }
    // Neither library installed: the record is still served, with "unknown".
    Install(c_runtimePath, Lib::None);
    // Only the runtime is removed and the SDK from above is still installed. The "unknown" result
    // shows that the QVR brand does not fall back to the SDK, and that a missing library does not
    // fail the record.
    device->SetDeviceBrand(QV_SML_BRAND_QVR);
    QvSmlVersion version{};
    EXPECT_EQ(versions.GetDieVersion(*device, 0, &version), QV_SML_SUCCESS);
    EXPECT_STREQ(version.zeluVersion, "unknown");
}

// The limited-device form reads showvbios from a given directory. On success it leaves length as
// given, and an empty value still succeeds. Too little room keeps the buffer and sets length 6 for
// "1.2.3". A missing or empty file is a sysfs error, with "unknown" cut to the room ("unk" for
// room 4).
TEST_F(VersionTest, BiosVersionOfALimitedDeviceFromItsDirectory) {
    const std::string smi = "/sys/bus/pci/devices/0000:13:00.0/smi/";
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        unsigned length;
        int rc;
        const char* want;
        unsigned wantLength;
    };
    const Case cases[] = {
        {"tag and version", "VBIOS version:  1.2.3 \t\nsecond line\n", 64, QV_SML_SUCCESS, "1.2.3", 64},
        {"no colon", "\t7.0 \n", 64, QV_SML_SUCCESS, "7.0", 64},
        {"empty value", "VBIOS: \t\n", 64, QV_SML_SUCCESS, "", 64},
        {"too small", "VBIOS: 1.2.3\n", 5, QV_SML_INPUT_TOO_SMALL, "sentinel", 6},
        {"empty file", "", 64, QV_SML_SYSFS_ERROR, "unknown", 64},
        {"no file", nullptr, 64, QV_SML_SYSFS_ERROR, "unknown", 64},
        {"no file, small buffer", nullptr, 4, QV_SML_SYSFS_ERROR, "unk", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first keeps the previous case's file from answering a no-file case.
        host.Remove(smi + "showvbios");
        if (c.text) host.File(smi + "showvbios", c.text);
        char buffer[64] = "sentinel";
        unsigned length = c.length;
        EXPECT_EQ(versions.GetBiosVersion(smi, buffer, &length), c.rc);
        EXPECT_STREQ(buffer, c.want);
        EXPECT_EQ(length, c.wantLength);
    }
}

// Room is passed by value here, and the device form reads die 0. Room 4 is too small for "42.1"
// and gets "unknown" cut to "unk". The QVP brand is unsupported and leaves the buffer untouched.
TEST_F(VersionTest, PowerPlayTableVersion) {
    channel->SetFile(0, SELVO_SMI_SHOWPPTABLEVERSION, "pptable version: 42.1\n");
    channel->SetFile(1, SELVO_SMI_SHOWPPTABLEVERSION, "pptable version: 43.0\n");
    char buffer[16] = "sentinel";
    EXPECT_EQ(versions.GetPptableVersion(*device, buffer, sizeof buffer), QV_SML_SUCCESS);
    EXPECT_STREQ(buffer, "42.1");
    EXPECT_EQ(versions.GetDiePptableVersion(*device, 1, buffer, sizeof buffer), QV_SML_SUCCESS);
    EXPECT_STREQ(buffer, "43.0");
    EXPECT_EQ(versions.GetPptableVersion(*device, buffer, 4), QV_SML_INPUT_TOO_SMALL);
    EXPECT_STREQ(buffer, "unk");
    device->SetDeviceBrand(QV_SML_BRAND_QVP);
    std::strcpy(buffer, "sentinel");
    EXPECT_EQ(versions.GetPptableVersion(*device, buffer, sizeof buffer), QV_SML_NOT_SUPPORTED);
    EXPECT_STREQ(buffer, "sentinel");
}

// GetZeluVersion tries the runtime first and turns to the SDK when the runtime is missing, is no
// library, lacks its function or its call fails. A runtime answer is cut to the room and still
// succeeds ("12.3" for room 5). The SDK text is bounded even without a terminator. When neither
// answers, the result is a load failure with "unknown" cut to the room.
TEST_F(VersionTest, ComputePlatformLibraryBranches) {
    struct Case {
        const char* name;
        Lib runtime;
        Lib sdk;
        unsigned size;
        int rc;
        const char* want;
    };
    const Case cases[] = {
        {"runtime answers", Lib::RuntimeOk, Lib::SdkOk, 64, QV_SML_SUCCESS, "12.34.0.1"},
        {"runtime cut to the room", Lib::RuntimeOk, Lib::None, 5, QV_SML_SUCCESS, "12.3"},
        {"runtime call fails, SDK answers", Lib::RuntimeFail, Lib::SdkOk, 64, QV_SML_SUCCESS, "p110 sdk 3.1.4"},
        {"runtime lacks the function", Lib::NoSymbol, Lib::SdkOk, 64, QV_SML_SUCCESS, "p110 sdk 3.1.4"},
        {"runtime is no library", Lib::NotALibrary, Lib::SdkOk, 64, QV_SML_SUCCESS, "p110 sdk 3.1.4"},
        {"SDK text read within its room", Lib::None, Lib::SdkUnterminated, 64, QV_SML_SUCCESS,
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"SDK call fails", Lib::None, Lib::SdkFail, 64, QV_SML_LOAD_LIBRARY_FAILED, "unknown"},
        {"SDK lacks the function", Lib::RuntimeFail, Lib::NoSymbol, 64, QV_SML_LOAD_LIBRARY_FAILED, "unknown"},
        {"neither installed", Lib::None, Lib::None, 64, QV_SML_LOAD_LIBRARY_FAILED, "unknown"},
        {"neither installed, small room", Lib::None, Lib::None, 3, QV_SML_LOAD_LIBRARY_FAILED, "un"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c_runtimePath, c.runtime);
        Install(c_sdkPath, c.sdk);
        char buffer[64] = "sentinel";
        EXPECT_EQ(versions.GetZeluVersion(buffer, c.size), c.rc);
        EXPECT_STREQ(buffer, c.want);
        // Both libraries are closed again before the call returns.
        EXPECT_FALSE(StillLoaded(c_runtimePath));
        EXPECT_FALSE(StillLoaded(c_sdkPath));
    }
}

// Each platform getter reads only its own library: once the runtime call fails, the QVR getter
// fails even though the installed SDK would answer.
TEST_F(VersionTest, EachPlatformLibraryOnItsOwn) {
    Install(c_runtimePath, Lib::RuntimeOk);
    Install(c_sdkPath, Lib::SdkOk);
    char buffer[64] = {};
    EXPECT_EQ(versions.GetQvrZeluVersion(buffer, sizeof buffer), QV_SML_SUCCESS);
    EXPECT_STREQ(buffer, "12.34.0.1");
    EXPECT_EQ(versions.GetQvpZeluVersion(buffer, sizeof buffer), QV_SML_SUCCESS);
    EXPECT_STREQ(buffer, "p110 sdk 3.1.4");
    Install(c_runtimePath, Lib::RuntimeFail);
    EXPECT_EQ(versions.GetQvrZeluVersion(buffer, sizeof buffer), QV_SML_LOAD_LIBRARY_FAILED);
    EXPECT_STREQ(buffer, "unknown");
}

// Unset, empty and relative ZELU_PATH values fall back to the /opt/zelu/ root, which already ends
// in a slash, hence the double slash; an absolute root replaces it.
TEST_F(VersionTest, RuntimeLibraryPathFollowsZeluPath) {
    struct Case {
        const char* zeluPath;  // nullptr: unset
        const char* want;
    };
    const Case cases[] = {
        {nullptr, "/opt/zelu//lib/libzrruntime.so"},
        {"/custom/zelu", "/custom/zelu/lib/libzrruntime.so"},
        {"", "/opt/zelu//lib/libzrruntime.so"},
        // A relative root would load whatever lies below the current directory.
        {"relative/zelu", "/opt/zelu//lib/libzrruntime.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zeluPath ? c.zeluPath : "(unset)");
        ScopedEnv env("ZELU_PATH", c.zeluPath);
        EXPECT_EQ(QvVersion::ZrRuntimeLibraryPath(), c.want);
    }
    // The library is placed only under the custom root, so success shows the getter loads from the
    // path built from ZELU_PATH.
    ScopedEnv env("ZELU_PATH", "/custom/zelu");
    host.File("/custom/zelu/lib/libzrruntime.so", LibBytes(Lib::RuntimeOk));
    char buffer[64] = {};
    EXPECT_EQ(versions.GetQvrZeluVersion(buffer, sizeof buffer), QV_SML_SUCCESS);
    EXPECT_STREQ(buffer, "12.34.0.1");
}

}  // namespace
}  // namespace qvsml
