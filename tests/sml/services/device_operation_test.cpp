// The device-operation service's event counters and CTF information: the
// request written before each read-back, the answer forms and the codes.

#include "sml/services/device_operation.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;

// Takes `driver` (the fake driver handler with its log, files, fetches and setResults) and
// MakeDevice from the telemetry fixture base; `service` is built fresh for each test.
class DeviceOperationTest : public qvtest::QvTelemetryTest {
protected:
    QvDeviceOperation service;
};

// Each counter type has its own request text on its own interface: CTF and LP2 write "1", and the
// COUNTERCTL types write "<type> 0". The service writes that text to the die, then reads the
// answer back from the same interface.
TEST_F(DeviceOperationTest, CounterReadWritesItsRequestThenReadsTheAnswer) {
    // `type` is an int so that a raw 1 can sit beside the named types; `want` is 99, the seed of
    // the out-value, wherever the call must leave it unwritten.
    struct Case {
        int type;
        selvo_smi_opcode opcode;
        const char* request;
        const char* answer;
        int wantCode;
        unsigned long want;
    };
    // The answers show the accepted forms: the number after a colon, the whole text when there is
    // no colon, and leading blanks. LP2 takes only a bare number, so "lp2: 42" fails, and "not
    // support" and an empty answer fail as well. The DIDT value is above 2^32, so the count must
    // keep all its bits.
    const Case cases[] = {
        {QV_SML_COUNTER_CTF, SELVO_SMI_CTFCTRL, "1", "7\n", QV_SML_SUCCESS, 7},
        {1, SELVO_SMI_COUNTERCTL, "1 0", "counter1: 11\n", QV_SML_SUCCESS, 11},
        {QV_SML_COUNTER_DIDT, SELVO_SMI_COUNTERCTL, "2 0", "didt: 123456789012\n", QV_SML_SUCCESS, 123456789012ul},
        {QV_SML_COUNTER_PCC, SELVO_SMI_COUNTERCTL, "3 0", "pcc: 17\n", QV_SML_SUCCESS, 17},
        {QV_SML_COUNTER_PWRBRK, SELVO_SMI_COUNTERCTL, "4 0", "Pwrbrk:5", QV_SML_SUCCESS, 5},
        {QV_SML_COUNTER_PWRBRK, SELVO_SMI_COUNTERCTL, "4 0", "6", QV_SML_SUCCESS, 6},  // no colon: the whole text
        {QV_SML_COUNTER_LP2, SELVO_SMI_LP2COUNTER, "1", "  42\n", QV_SML_SUCCESS, 42},
        {QV_SML_COUNTER_LP2, SELVO_SMI_LP2COUNTER, "1", "lp2: 42\n", QV_SML_SYSFS_ERROR, 99},  // a bare number
        {QV_SML_COUNTER_PCC, SELVO_SMI_COUNTERCTL, "3 0", "pcc: not support\n", QV_SML_SYSFS_ERROR, 99},
        {QV_SML_COUNTER_CTF, SELVO_SMI_CTFCTRL, "1", "", QV_SML_SYSFS_ERROR, 99},
    };
    // Two dies, so that die 1, the die every case reads, exists.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request + std::string(" -> ") + c.answer);
        // Clearing the log and files keeps one case's write or answer out of the next case.
        driver->log.clear();
        driver->files.clear();
        driver->Answer(1, c.opcode, c.request, c.answer);
        // Seeded so that a failing case shows the value untouched.
        unsigned long value = 99;
        EXPECT_EQ(service.GetDieCounter(*device, 1, static_cast<QvSmlCounterType>(c.type), &value), c.wantCode);
        EXPECT_EQ(value, c.want);
        // Exactly one write per read, and it carries the request text.
        EXPECT_EQ(driver->Requests(1, c.opcode), std::vector<std::string>{c.request});
    }
}

// Types 6 and 7 fail before any file is touched: the log and the fetch list stay empty even though
// all three interfaces exist on die 0.
TEST_F(DeviceOperationTest, CounterOfAnUnknownTypeTouchesNoInterface) {
    auto device = MakeDevice();
    for (auto op : {SELVO_SMI_CTFCTRL, SELVO_SMI_COUNTERCTL, SELVO_SMI_LP2COUNTER}) driver->SetFile(0, op, "1\n");
    unsigned long value = 99;
    EXPECT_EQ(service.GetCounter(*device, static_cast<QvSmlCounterType>(6), &value), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(service.ClearCounter(*device, static_cast<QvSmlCounterType>(7)), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(driver->log.empty());
    EXPECT_TRUE(driver->fetches.empty());
}

// When writing the request fails, that write's code is returned and the answer is never fetched.
// Once the files are gone, LP2 has no interface at all, which gives QV_SML_NOT_SUPPORTED, and the
// value stays 99.
TEST_F(DeviceOperationTest, ARefusedRequestIsNotReadBack) {
    auto device = MakeDevice();
    driver->Answer(0, SELVO_SMI_COUNTERCTL, "3 0", "pcc: 17\n");
    // setResults is keyed by die and opcode, and makes writes to that interface return the given
    // code.
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_COUNTERCTL)] = QV_SML_SYSFS_WRITE_ERROR;
    unsigned long value = 99;
    EXPECT_EQ(service.GetCounter(*device, QV_SML_COUNTER_PCC, &value), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->FetchCount(0, SELVO_SMI_COUNTERCTL), 0u);
    driver->files.clear();
    EXPECT_EQ(service.GetCounter(*device, QV_SML_COUNTER_LP2, &value), QV_SML_NOT_SUPPORTED);  // no interface
    EXPECT_EQ(value, 99u);
}

// A clear is one write and no read-back: "0" on the CTF and LP2 interfaces, and "<type> 1" on
// COUNTERCTL.
TEST_F(DeviceOperationTest, ClearingWritesTheClearRequestOfTheType) {
    struct Case {
        int type;
        selvo_smi_opcode opcode;
        const char* request;
    };
    const Case cases[] = {
        {QV_SML_COUNTER_CTF, SELVO_SMI_CTFCTRL, "0"},
        {1, SELVO_SMI_COUNTERCTL, "1 1"},
        {QV_SML_COUNTER_DIDT, SELVO_SMI_COUNTERCTL, "2 1"},
        {QV_SML_COUNTER_PCC, SELVO_SMI_COUNTERCTL, "3 1"},
        {QV_SML_COUNTER_PWRBRK, SELVO_SMI_COUNTERCTL, "4 1"},
        {QV_SML_COUNTER_LP2, SELVO_SMI_LP2COUNTER, "0"},
    };
    auto device = MakeDevice();
    for (auto op : {SELVO_SMI_CTFCTRL, SELVO_SMI_COUNTERCTL, SELVO_SMI_LP2COUNTER}) driver->SetFile(0, op, "");
    for (const auto& c : cases) {
        driver->log.clear();
        EXPECT_EQ(service.ClearDieCounter(*device, 0, static_cast<QvSmlCounterType>(c.type)), QV_SML_SUCCESS);
        EXPECT_EQ(driver->Requests(0, c.opcode), std::vector<std::string>{c.request});
        EXPECT_EQ(driver->log.size(), 1u);
    }
}

// A device clear writes every die. A failing die's code is returned even when a later die
// succeeds: with die 0 failing and die 1 succeeding, the result is die 0's code.
TEST_F(DeviceOperationTest, ClearingADeviceClearsEveryDieAndKeepsTheLastFailure) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_COUNTERCTL, "");
    driver->SetFile(1, SELVO_SMI_COUNTERCTL, "");
    ASSERT_EQ(service.ClearCounter(*device, QV_SML_COUNTER_DIDT), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_COUNTERCTL), std::vector<std::string>{"2 1"});
    driver->setResults[Driver::MakeKey(1, SELVO_SMI_COUNTERCTL)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.ClearCounter(*device, QV_SML_COUNTER_DIDT), QV_SML_SYSFS_WRITE_ERROR);
    driver->setResults.clear();
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_COUNTERCTL)] = QV_SML_SYSFS_ERROR;
    EXPECT_EQ(service.ClearCounter(*device, QV_SML_COUNTER_DIDT), QV_SML_SYSFS_ERROR);  // die 1 succeeded
}

// GetCtfInfo writes "2 <arg>" to die 0's CTF interface and reads two blank-separated numbers: the
// first goes into `value` and the signed second into `data`. Each field is written as soon as it
// parses, so a bad or missing second number still leaves `value` set. "not support" in place of
// the second number gives QV_SML_NOT_SUPPORTED.
TEST_F(DeviceOperationTest, CtfInfoIsTheTwoNumbersOfTheAnswer) {
    struct Case {
        const char* answer;
        int wantCode;
        unsigned long long wantValue;
        int wantData;
    };
    const Case cases[] = {
        {"5 -3\n", QV_SML_SUCCESS, 5, -3},
        {"5\n", QV_SML_SYSFS_ERROR, 5, 77},  // no blank: the first number stays written
        {"5 not support\n", QV_SML_NOT_SUPPORTED, 5, 77},
        {"5 x\n", QV_SML_SYSFS_ERROR, 5, 77},
        {"x 1\n", QV_SML_SYSFS_ERROR, 77, 77},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        driver->log.clear();
        driver->Answer(0, SELVO_SMI_CTFCTRL, "2 -4", c.answer);
        // 77 in both fields shows which of them the call wrote.
        QvSmlCtfInfo info{77, 77};
        EXPECT_EQ(service.GetCtfInfo(*device, -4, &info), c.wantCode);
        EXPECT_EQ(info.value, c.wantValue);
        EXPECT_EQ(info.data, c.wantData);
        EXPECT_EQ(driver->Requests(0, SELVO_SMI_CTFCTRL), std::vector<std::string>{"2 -4"});
    }
}

}  // namespace
