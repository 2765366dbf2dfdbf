#pragma once
// Test devices for the telemetry services: a QvDevice over a fake host tree
// (its "smi/" and "smi1/" directories) with an injected driver channel that
// logs every request and answers some of them, as the driver's
// request-then-answer interface files do.

#include <gtest/gtest.h>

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

class QvTelemetryDriver : public QvFakeDriverDataHandler {
public:
    using Key = std::pair<unsigned, qvsml::selvo_smi_opcode>;

    // Every text set, in order (also the refused ones): (die 0/1, opcode, text).
    std::vector<std::tuple<unsigned, qvsml::selvo_smi_opcode, std::string>> log;
    // Every successful fetch, in order.
    std::vector<Key> fetches;
    // (die, opcode) -> request text -> the text the interface answers next.
    std::map<Key, std::map<std::string, std::string>> answers;
    // Forced codes of an interface, and request texts the driver refuses (5).
    std::map<Key, QvSmlReturn> fetchResults;
    std::map<Key, QvSmlReturn> setResults;
    std::set<std::string> refusedRequests;

    static Key MakeKey(unsigned die, qvsml::selvo_smi_opcode opcode) { return {die == 0 ? 0u : 1u, opcode}; }

    void Answer(unsigned die, qvsml::selvo_smi_opcode opcode, const std::string& request, const std::string& answer) {
        answers[MakeKey(die, opcode)][request] = answer;
        files.emplace(MakeKey(die, opcode), "");
    }
    // The texts set on one interface, in order.
    std::vector<std::string> Requests(unsigned die, qvsml::selvo_smi_opcode opcode) const {
        std::vector<std::string> texts;
        for (const auto& [d, op, text] : log)
            if (MakeKey(die, opcode) == Key{d, op}) texts.push_back(text);
        return texts;
    }
    unsigned FetchCount(unsigned die, qvsml::selvo_smi_opcode opcode) const {
        unsigned n = 0;
        for (const auto& key : fetches) n += key == MakeKey(die, opcode);
        return n;
    }

    QvSmlReturn FetchData(unsigned die, qvsml::selvo_smi_opcode opcode, std::string& text) override {
        if (const auto it = fetchResults.find(MakeKey(die, opcode)); it != fetchResults.end()) return it->second;
        const QvSmlReturn ret = QvFakeDriverDataHandler::FetchData(die, opcode, text);
        if (ret == QV_SML_SUCCESS) fetches.push_back(MakeKey(die, opcode));
        return ret;
    }

    QvSmlReturn SetData(unsigned die, qvsml::selvo_smi_opcode opcode, const std::string& text) override {
        const Key key = MakeKey(die, opcode);
        log.emplace_back(key.first, opcode, text);
        if (const auto it = setResults.find(key); it != setResults.end()) return it->second;
        if (refusedRequests.count(text)) return QV_SML_SYSFS_WRITE_ERROR;
        const QvSmlReturn ret = QvFakeDriverDataHandler::SetData(die, opcode, text);
        if (ret != QV_SML_SUCCESS) return ret;
        if (const auto table = answers.find(key); table != answers.end()) {
            if (const auto answer = table->second.find(text); answer != table->second.end())
                files[key] = answer->second;
        }
        return ret;
    }
};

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
        const auto isaKey = QvTelemetryDriver::MakeKey(0, qvsml::SELVO_SMI_SHOWISAVERSION);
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

    QvFakeHost host;
    std::shared_ptr<QvTelemetryDriver> driver = std::make_shared<QvTelemetryDriver>();
};

}  // namespace qvtest
