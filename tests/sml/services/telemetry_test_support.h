#pragma once
// Test devices for the telemetry services: a QvDevice over a fake host tree
// (its "smi/" and "smi1/" directories) with the recording fake driver channel
// of tests/support injected.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sml/core/device.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/fake_host.h"

namespace qvtest {

// What the test device is.
struct QvTestGpu {
    unsigned dies = 1;
    unsigned vendorId = 0x9999;
    unsigned deviceId = 0x4001;
    int isaMajor = 10;  // -1: the driver reports no ISA version
    int isaMinor = 0;
    QvSmlDeviceBrand brand = QV_SML_BRAND_QVR;
    QvSmlDeviceVirtualizationMode mode = QV_SML_VIRTUALIZATION_NONE;
};

// Chips by their ISA version (see the device model's predicates).
inline QvTestGpu R310Gpu() { return {}; }
inline QvTestGpu R380Gpu() { return {.deviceId = 0x4020, .isaMajor = 10, .isaMinor = 88}; }
inline QvTestGpu R410Gpu() { return {.deviceId = 0x4140, .isaMajor = 15, .isaMinor = 3}; }
inline QvTestGpu R410uGpu() { return {.deviceId = 0x4160, .isaMajor = 16, .isaMinor = 7}; }
inline QvTestGpu P160Gpu() { return {.isaMajor = 10, .isaMinor = 20}; }
inline QvTestGpu BrandOneGpu() { return {.isaMajor = 0, .isaMinor = 0, .brand = QV_SML_BRAND_QVP}; }
inline QvTestGpu P190Gpu() { return {.deviceId = 0x4100, .isaMajor = 15, .isaMinor = 22}; }
// The same chip as a virtual function.
inline QvTestGpu VfGpu(QvTestGpu gpu = {}) {
    gpu.mode = QV_SML_VIRTUALIZATION_VF;
    return gpu;
}

class QvTelemetryTest : public ::testing::Test {
protected:
    static constexpr const char* c_deviceDir = "/sys/bus/pci/devices/0000:03:00.0";

    std::shared_ptr<qvsml::QvDevice> MakeDevice(const QvTestGpu& gpu = {}) {
        const std::string dir = c_deviceDir;
        host.Dir(dir + "/smi");
        if (gpu.dies > 1) host.Dir(dir + "/smi1");
        auto device = std::make_shared<qvsml::QvDevice>(dir, static_cast<int>(gpu.vendorId),
                                                        static_cast<int>(gpu.deviceId));
        device->SetDieCount();
        device->SetDeviceVirtualizationMode(gpu.mode);
        const auto isaKey = QvFakeDriverDataHandler::MakeKey(0, qvsml::SELVO_SMI_SHOWISAVERSION);
        if (gpu.isaMajor >= 0)
            driver->files[isaKey] =
                "isa_major: " + std::to_string(gpu.isaMajor) + "\nisa_minor: " + std::to_string(gpu.isaMinor) + "\n";
        device->SetDriverDataHandler(driver);
        device->SetAttributeWithHandler();
        driver->files.erase(isaKey);
        driver->fetches.clear();
        device->SetDeviceBrand(gpu.brand);
        return device;
    }

    // A file of a die's interface directory read by name (not by opcode).
    std::string SmiFile(unsigned die, const std::string& name) const {
        return std::string(c_deviceDir) + (die == 0 ? "/smi/" : "/smi1/") + name;
    }

    // A serial number (board or chip) from the driver's text of `opcode` into
    // a caller's buffer of 64 bytes through `read`, for each case; a VF is refused.
    struct SerialCase {
        const char* name;
        std::string text;
        unsigned room;
        int want;
        unsigned length;     // *length afterwards
        const char* serial;  // the buffer afterwards ("?" untouched)
    };
    using SerialReader = std::function<QvSmlReturn(qvsml::IQvDevice&, char*, unsigned*)>;
    void ExpectSerials(qvsml::selvo_smi_opcode opcode, const SerialReader& read, const std::vector<SerialCase>& cases) {
        auto device = MakeDevice();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            driver->SetFile(0, opcode, c.text);
            char buffer[64] = "?";
            unsigned length = c.room;
            EXPECT_EQ(read(*device, buffer, &length), c.want);
            EXPECT_EQ(length, c.length);
            EXPECT_STREQ(buffer, c.serial);
        }
        char buffer[32];
        unsigned length = 32;
        EXPECT_EQ(read(*MakeDevice(VfGpu()), buffer, &length), QV_SML_NOT_SUPPORTED);
    }

    QvFakeHost host;
    std::shared_ptr<QvFakeDriverDataHandler> driver = std::make_shared<QvFakeDriverDataHandler>();
};

}  // namespace qvtest
