// The C API frame of the register functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host).

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/io_firmware_api_test_support.h"
#include "tests/support/scoped_env.h"

namespace {

using qvtest::QvApiFrameRow;
using ScopedEnv = qvtest::QvScopedEnv;
using namespace qvtest::stdhost;

class RegisterApiTest : public qvtest::QvIoFirmwareApiTest {};

TEST_F(RegisterApiTest, RegisterFunctions) {
    ScopedEnv regDump("ROOT_PATH_REG_DUMP", nullptr);
    // Device 1 answers register reads from an in-memory register file.
    auto channel = InstallFakeDriver(qvtest::c_apiOneDieDevice);
    channel->registers[0x1000] = 0xCAFE;
    channel->registers[0x7800200] = 1u << 16;
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetRegisterData",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned data[1];
             unsigned count = 1;
             return qvSmlGetRegisterData(id, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true,
         .happyCheck = [&](unsigned id) {
             unsigned data[1] = {};
             unsigned count = 1;
             const int ret = qvSmlGetRegisterData(id, 0x1000, data, &count);
             EXPECT_EQ(data[0], 0xCAFEu);
             EXPECT_EQ(count, 1u);
             // GPU id 0x12 of die 0 selected before the read.
             EXPECT_EQ(gpus.Host().Read("/sys/kernel/debug/qvcd/select_gpu_id"), "18\n");
             EXPECT_EQ(qvSmlGetRegisterData(id, 0x1000, data, nullptr), QV_SML_INVALID_INPUT);
             return ret;
         }},
        {.name = "qvSmlGetSerialRegisterData",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned data[2];
             unsigned count = 2;
             return qvSmlGetSerialRegisterData(id, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true},
        {.name = "qvSmlSetRegisterData",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetRegisterData(id, 0x2000, 5); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
             const int ret = qvSmlSetRegisterData(id, 0x2000, 5);
             EXPECT_EQ(channel->registers[0x2000], 5u);
             return ret;
         }},
        {.name = "qvSmlGetDeviceEthStatus",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned status = 0;
             return qvSmlGetDeviceEthStatus(id, n ? nullptr : &status);
         },
         .happy = QV_SML_NOT_SUPPORTED},  // not an R410-series device
        {.name = "qvSmlGetDieRegisterData",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned data[1];
             unsigned count = 1;
             return qvSmlGetDieRegisterData(id, die, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true,
         .happyCheck = [&](unsigned id) {
             unsigned data[1] = {};
             unsigned count = 1;
             // No die check: die 7 reaches the service and the selector.
             const int ret = qvSmlGetDieRegisterData(id, 7, 0x1000, data, &count);
             EXPECT_EQ(data[0], 0xCAFEu);
             EXPECT_EQ(gpus.Host().Read("/sys/kernel/debug/qvcd/select_gpu_id"), std::to_string((7 << 16) | 0x12) + "\n");
             return ret;
         }},
        {.name = "qvSmlGetDieSerialRegisterData",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned data[2];
             unsigned count = 2;
             return qvSmlGetDieSerialRegisterData(id, die, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true},
        {.name = "qvSmlSetDieRegisterData",
         .call = [](unsigned id, unsigned die, bool) { return qvSmlSetDieRegisterData(id, die, 0x3000, 9); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
             const int ret = qvSmlSetDieRegisterData(id, 1, 0x3000, 9);
             EXPECT_EQ(channel->registers[0x3000], 9u);
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

// Each pointer (and each length that must give room) null or 0 on its own,
// for a registered, a limited and an unknown device: a function that tested
// only one of them before the lookup, or tested one after it, would answer 6
// or reach the service.
TEST_F(RegisterApiTest, EachPointerAndLengthIsTestedOnItsOwn) {
    qvtest::QvCallerRoom room;
    const std::vector<qvtest::QvSingleArgumentCase> cases = {
        {"qvSmlGetRegisterData, null data", [&](unsigned id) { return qvSmlGetRegisterData(id, 0x1000, nullptr, &room.count); },
         true},
        {"qvSmlGetRegisterData, null count", [&](unsigned id) { return qvSmlGetRegisterData(id, 0x1000, room.words, nullptr); },
         true},
        {"qvSmlGetSerialRegisterData, null data",
         [&](unsigned id) { return qvSmlGetSerialRegisterData(id, 0x1000, nullptr, &room.count); }, true},
        {"qvSmlGetSerialRegisterData, null count",
         [&](unsigned id) { return qvSmlGetSerialRegisterData(id, 0x1000, room.words, nullptr); }, true},
        {"qvSmlGetDieRegisterData, null data",
         [&](unsigned id) { return qvSmlGetDieRegisterData(id, 0, 0x1000, nullptr, &room.count); }, true},
        {"qvSmlGetDieRegisterData, null count",
         [&](unsigned id) { return qvSmlGetDieRegisterData(id, 0, 0x1000, room.words, nullptr); }, true},
        {"qvSmlGetDieSerialRegisterData, null data",
         [&](unsigned id) { return qvSmlGetDieSerialRegisterData(id, 0, 0x1000, nullptr, &room.count); }, true},
        {"qvSmlGetDieSerialRegisterData, null count",
         [&](unsigned id) { return qvSmlGetDieSerialRegisterData(id, 0, 0x1000, room.words, nullptr); }, true},
    };
    qvtest::QvRunSingleArgumentCases(cases, room);
}

}  // namespace
