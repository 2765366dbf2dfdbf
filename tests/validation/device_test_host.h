#pragma once
// Runs the device tests on a simulated host: a bundled description with a
// runtime object for every device and a top-level runtime object of the test's
// own, and, unless asked otherwise, compute usage that reads fully busy. The
// same description serves the library (through the mounted host) and the
// compute-runtime stand-in (through QV_SIM_DESCRIPTION); transfers shrink to
// 4 MiB so that the bandwidth tests stay fast.

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim/zrruntime/zrsim.h"
#include "qvsml.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_host.h"
#include "validation/bandwidth.h"
#include "validation/records/device_info.h"

namespace qvtest {

// Compute usage of a die kept busy: 99 percent everywhere (hexadecimal 63).
inline constexpr const char* c_busyUsage =
    "xcore usage: 63\ndpc0: 63 63 63 63 63 63 63\ndpc1: 63 63 63 63 63 63 63\ndpc2: 63 63 ff 63 63 63 63 63\n"
    "dpc3: ff ff ff ff ff ff ff\n";

class QvDeviceTestHost : public QvSimHostTest {
protected:
    // The bundled host `name` with deviceRuntime (JSON members, without braces)
    // in every device's runtime object and topRuntime in the top-level one. A
    // host already served with the same name and usage is kept: only the
    // runtime stand-in reads the new description.
    void StartDevices(const std::string& name, const std::string& deviceRuntime, const std::string& topRuntime,
                      bool busy = true) {
        std::ifstream bundled(QvSimHost::BundledDescription(name));
        std::stringstream original;
        original << bundled.rdbuf();
        rapidjson::Document doc;
        doc.Parse(original.str().c_str());
        ASSERT_FALSE(doc.HasParseError());
        auto& a = doc.GetAllocator();
        rapidjson::Document rt;
        rt.Parse(("{" + deviceRuntime + "}").c_str());
        ASSERT_FALSE(rt.HasParseError()) << deviceRuntime;
        for (auto& d : doc["devices"].GetArray()) {
            d.RemoveMember("runtime");
            d.AddMember("runtime", rapidjson::Value(rt, a), a);
        }
        rapidjson::Document top;
        top.Parse(("{" + topRuntime + "}").c_str());
        ASSERT_FALSE(top.HasParseError()) << topRuntime;
        doc.RemoveMember("runtime");
        doc.AddMember("runtime", rapidjson::Value(top, a), a);
        if (busy) {
            // The host's own keys merge over the included telemetry template.
            rapidjson::Value& smi = Object(Object(Object(doc, "templates", a), "telemetry", a), "smi", a);
            smi.RemoveMember("showxcuse");
            smi.AddMember("showxcuse", rapidjson::Value(c_busyUsage, a), a);
        }
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        doc.Accept(writer);
        const std::string key = name + (busy ? "/busy" : "/idle");
        if (!Host().Running() || key != m_hostKey) {
            Stop();
            char dir[] = "/tmp/qv-devtest-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            m_dir = dir;
            // Includes are found beside the description.
            std::filesystem::copy(std::filesystem::path(QvSimHost::BundledDescription(name)).parent_path() / "templates",
                                  m_dir + "/templates", std::filesystem::copy_options::recursive);
            std::ofstream(m_dir + "/host.json") << text.GetString();
            StartHost(m_dir + "/host.json");
            m_hostKey = key;
            ASSERT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
        }
        const std::string runtime = m_dir + "/runtime-" + std::to_string(++m_runtimes) + ".json";
        std::ofstream(runtime) << text.GetString();
        m_env.emplace("QV_SIM_DESCRIPTION", runtime.c_str());
        ASSERT_EQ(zrsimReload(), zrSuccess);
        qvval::g_qvBwtTransferKib = 4096;
    }

    void TearDown() override {
        Stop();
        qvval::g_qvBwtTransferKib = 1048576;
        zrsimReload();
        zrGetLastError();
    }

    // Back to no host: the runtime's description and the mount go.
    void Stop() {
        m_env.reset();
        QvSimHostTest::TearDown();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
        m_dir.clear();
        m_hostKey.clear();
    }

    // The devices the library found, as the command line numbers them.
    std::set<qvdiag::QvDiagDeviceInfo> Devices(std::initializer_list<int> ids) {
        std::set<qvdiag::QvDiagDeviceInfo> all, picked;
        int runtime = 0;
        for (int id = 0; id < qvSmlGetDeviceCount(); ++id) {
            unsigned dies = 0;
            EXPECT_EQ(qvSmlGetDeviceDieCount(unsigned(id), &dies), QV_SML_SUCCESS);
            all.insert({id, dies, runtime});
            runtime += int(dies);
        }
        for (int id : ids) picked.insert(*all.find({id, 1, 0}));
        return picked;
    }

private:
    // The object member name of o, made an object when missing.
    static rapidjson::Value& Object(rapidjson::Value& o, const char* name, rapidjson::Document::AllocatorType& a) {
        if (!o.HasMember(name) || !o[name].IsObject()) {
            o.RemoveMember(name);
            o.AddMember(rapidjson::Value(name, a), rapidjson::Value(rapidjson::kObjectType), a);
        }
        return o[name];
    }

    std::string m_dir;
    std::string m_hostKey;
    int m_runtimes = 0;
    std::optional<QvScopedEnv> m_env;
};

}  // namespace qvtest
