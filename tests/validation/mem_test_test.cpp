// The GPU memory test and the memory-controller load on the runtime stand-in:
// a clean die passes, a stuck bit fails exactly its die, runtime failures fail
// the test, and every way out leaves the die's memory free.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "tests/validation/log_capture.h"
#include "validation/mc_load.h"
#include "validation/mem_test.h"

namespace {

using namespace qvval;

using qvtest::QvLogCapture;
using qvtest::QvSimRuntimeTest;

// Every memory-test kernel runs one or two of its blocks, the stress kernel a few.
constexpr const char* c_scale = R"("work_scale_kernels": {"QvMemoryTest": 0.001, "test10_readwrite": 0.0001})";

// Two single-die devices: 64 MiB each, of which 40 are reported free.
std::string Dies(const std::string& device = "", const std::string& top = "") {
    std::string rt = "\"runtime\": {\"memory_mib\": 64, \"reported_free_mib\": 40" +
                     (device.empty() ? "" : ", " + device) + "}";
    return "{\"devices\": [{\"pci\": \"0000:03:00.0\", \"runtime\": {\"memory_mib\": 64, \"reported_free_mib\": 40}}, "
           "{\"pci\": \"0000:04:00.0\", " + rt + "}], \"runtime\": {" + c_scale +
           (top.empty() ? "" : ", " + top) + "}}";
}

// Every test but 9, whose rests take two minutes.
const std::vector<int> c_allButTheLongRest = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};

class QvMemTest : public QvSimRuntimeTest {
protected:
    // The result of each device's memory test, run at the same time as the field diagnostics do.
    std::vector<int> RunBoth(const std::vector<int>& indexes) {
        std::vector<int> results(2, 99);
        std::vector<std::thread> threads;
        for (unsigned d = 0; d < 2; ++d) {
            threads.emplace_back([&, d] { results[d] = QvRunMemTest(d, 0, d, indexes); });
        }
        for (auto& t : threads) t.join();
        return results;
    }
    void ExpectAllFree() {
        for (int d = 0; d < 2; ++d) {
            ASSERT_EQ(zrSetDevice(d), zrSuccess);
            size_t freeBytes = 0, total = 0;
            ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
            EXPECT_EQ(freeBytes, size_t(40) << 20) << "device " << d;
        }
    }
};

TEST_F(QvMemTest, CleanDiesPassEveryTest) {
    ASSERT_EQ(Describe(Dies()), zrSuccess);
    QvLogCapture log;
    EXPECT_EQ(RunBoth(c_allButTheLongRest), (std::vector<int>{0, 0}));
    for (int test : c_allButTheLongRest) EXPECT_TRUE(log.Has("zeluDeviceId 1 RunTest" + std::to_string(test) + " passed"));
    EXPECT_TRUE(log.Has("QvRunMemTest::zrMemGetInfo GPU#1-D0, freeMem: 40, totalMem: 64."));
    ExpectAllFree();
}

TEST_F(QvMemTest, AStuckBitFailsItsDieOnly) {
    // The error record takes die 1's first 20 KiB; the region starts after it.
    ASSERT_EQ(Describe(Dies(R"("stuck_bits": [{"offset": "0x6000", "bit": 2, "value": 1, "kernels": ["QvMemoryTest"]},
                                              {"offset": "0x6004", "bit": 2, "value": 0, "kernels": ["QvMemoryTest"]}])")),
              zrSuccess);
    QvLogCapture log;
    EXPECT_EQ(RunBoth({1, 2, 5, 8}), (std::vector<int>{0, -1}));
    EXPECT_FALSE(log.Has("zeluDeviceId 0 RunTest2 failed"));
    EXPECT_TRUE(log.Has("zeluDeviceId 1 RunTest2 failed"));
    EXPECT_TRUE(log.Has("1 errors found in block 0") || log.Has("2 errors found in block 0")) << log.Text();
    ExpectAllFree();
}

TEST_F(QvMemTest, IndexListsAndRegionSizes) {
    ASSERT_EQ(Describe(Dies("\"max_alloc_mib\": 30")), zrSuccess);
    {
        QvLogCapture log;
        EXPECT_EQ(QvRunMemTest(0, 0, 0, {}), 0) << "an empty list only loads and unloads the module";
        EXPECT_EQ(QvRunMemTest(0, 0, 0, {42, 1}), 0);
        EXPECT_TRUE(log.Has("RunMemTests invalid index 42."));
    }
    // 40 MiB free but at most 30 in one piece, and 1024 less is nothing: no region.
    QvLogCapture log;
    EXPECT_EQ(QvRunMemTest(1, 0, 1, {1}), -1);
    EXPECT_TRUE(log.Has("Trying to allocate 40 MB, GPU#1-D0"));
    EXPECT_FALSE(log.Has("Trying to allocate -984 MB, GPU#1-D0"));
    ExpectAllFree();
}

TEST_F(QvMemTest, AnAllocationThatDoesNotFitIsRetried1024MibSmaller) {
    ASSERT_EQ(Describe(R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 8192, "max_alloc_mib": 1000,
                                        "reported_free_mib": 5000}}], "runtime": {)" + std::string(c_scale) + "}}"),
              zrSuccess);
    QvLogCapture log;
    EXPECT_EQ(QvRunMemTest(0, 0, 0, {}), 0);
    for (int mib : {5000, 3976, 2952, 1928, 904}) {
        EXPECT_TRUE(log.Has("Trying to allocate " + std::to_string(mib) + " MB, GPU#0-D0")) << mib;
    }
}

TEST_F(QvMemTest, RuntimeFailuresFailTheTestAndFreeTheDie) {
    struct Case {
        const char* fail;
        std::vector<int> tests;
    } cases[] = {
        {R"({"function": "zrMalloc", "device": 1, "nth": 3})", {2}},  // the error record
        {R"({"function": "zrMemGetInfo", "device": 1, "nth": 1})", {2}},
        {R"({"function": "zrModuleLaunchKernel", "device": 1, "kernel": "move_inv_readwrite", "nth": 1, "error": 51})",
         {2}},
        {R"({"function": "zrModuleLaunchKernel", "device": 1, "kernel": "move_inv_write", "nth": 1, "error": 51,
             "async": true})",
         {2}},
        {R"({"function": "zrModuleLaunchKernel", "device": 1, "kernel": "test10_readwrite", "nth": 7, "error": 51,
             "async": true})",
         {10}},
        {R"({"function": "zrMemcpy", "device": 1, "nth": 2})", {2}},  // reading the error record back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        ASSERT_EQ(Describe(Dies("", std::string("\"fail\": [") + c.fail + "]")), zrSuccess);
        EXPECT_EQ(RunBoth(c.tests), (std::vector<int>{0, -1}));
        ExpectAllFree();
    }
}

TEST_F(QvMemTest, MemoryControllerLoad) {
    // 12 GiB dies: the 10 GiB pitched buffer fits next to anything small.
    auto host = [](const std::string& top) {
        return R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 12288}},
                               {"pci": "0000:04:00.0", "runtime": {"memory_mib": 8192}}],
                   "runtime": {"work_scale": 0.00002)" + top + "}}";
    };
    ASSERT_EQ(Describe(host("")), zrSuccess);
    EXPECT_EQ(QvBwtDeviceHbm(0, 0, 0, 0), 0) << "zero rounds set up and release";
    EXPECT_EQ(QvBwtDeviceHbm(0, 0, 0, 2), 0);
    QvLogCapture log;
    EXPECT_EQ(QvBwtDeviceHbm(1, 0, 1, 1), -1) << "8 GiB cannot hold the buffer";
    EXPECT_TRUE(log.Has("device 1 QvBwtDeviceHbm::zrMallocPitch failed, 2"));
    const char* fails[] = {
        R"(, "fail": [{"function": "zrModuleLaunchKernel", "nth": 500, "error": 51}])",
        R"(, "fail": [{"function": "zrModuleLaunchKernel", "nth": 500, "error": 51, "async": true}])",
        R"(, "fail": [{"function": "zrModuleGetFunction", "nth": 1}])",
    };
    for (const char* fail : fails) {
        SCOPED_TRACE(fail);
        ASSERT_EQ(Describe(host(fail)), zrSuccess);
        EXPECT_EQ(QvBwtDeviceHbm(0, 0, 0, 1), -1);
        size_t freeBytes = 0, total = 0;
        ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
        EXPECT_EQ(freeBytes, total);
    }
}

}  // namespace
