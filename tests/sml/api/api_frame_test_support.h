#pragma once
// Table-driven checks of the C API frame. Each API function is one row: how to
// call it, which checks its frame makes and in which order, and what its happy
// path returns against the standard fake host (tests/support/fake_gpu.h).
//
// The runner checks, for every row:
//  - null pointers give 9 (with a known device; with an unknown one too, unless
//    the row looks the device up first, where the unknown device gives 6),
//  - an unknown device gives `unknownDevice` (6 by default),
//  - a die index equal to the die count gives 7, after the pointer and device
//    checks,
//  - the happy path gives `happy` and passes the row's own check.
//
// To add a family of functions, write rows like those of device_api_test.cpp
// and call RunApiFrameRows(rows) from a test of a QvApiFrameTest fixture.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "tests/support/fake_gpu.h"

namespace qvtest {

// Device ids of the standard host after discovery.
inline constexpr unsigned c_apiTwoDieDevice = 0;  // two dies
inline constexpr unsigned c_apiOneDieDevice = 1;  // one die
inline constexpr unsigned c_apiLimitedDevice = 2;
inline constexpr unsigned c_apiQvgvmDevice = 100;
inline constexpr unsigned c_apiUnknownDevice = 50;  // neither registered nor limited

// The argument itself, or null for the null-pointer checks of a row's call.
template <typename T>
T* P(bool null, T& value) {
    return null ? nullptr : &value;
}

struct QvApiFrameRow {
    const char* name;
    // Calls the function with device id `id` and die `die`. With `nullPointers`
    // every pointer argument is null, else each points to room of its own.
    std::function<int(unsigned id, unsigned die, bool nullPointers)> call;
    bool pointers = true;      // has pointer arguments that are tested for null
    bool device = true;        // looks the device up
    bool die = false;          // takes a die index
    bool deviceFirst = false;  // looks the device up before testing pointers
    int unknownDevice = QV_SML_DEVICE_NOT_AVAILABLE;
    // Happy path: the device (or GPU index) used and the code expected.
    unsigned happyId = c_apiOneDieDevice;
    int happy = QV_SML_SUCCESS;
    // Optional further checks of the happy path's outputs; called instead of
    // `call` for the happy path when set, and returns the code.
    std::function<int(unsigned id)> happyCheck = nullptr;
};

// Starts from an uninitialised library, lays out the standard host (plus the
// fixture's additions) and initialises the library against it.
class QvApiFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildStandardHost(gpus);
        Customize(gpus);
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // Additions to the standard host before discovery.
    virtual void Customize(QvFakeGpuHost&) {}

    // Gives device `id` (after discovery) the fake driver channel `driver`, a
    // fresh one by default, and returns it for the test to fill with answers.
    static std::shared_ptr<QvFakeDriverDataHandler> InstallFakeDriver(
        unsigned id, std::shared_ptr<QvFakeDriverDataHandler> driver = std::make_shared<QvFakeDriverDataHandler>()) {
        if (auto device = qvsml::QvSystemManager::GetInstance()->GetDeviceById(id)) {
            device->SetDriverDataHandler(driver);
        } else {
            ADD_FAILURE() << "no device " << id << " to give a fake driver channel";
        }
        return driver;
    }

    QvRegistryReset reset;  // first member: resets before the host is built and after it is gone
    QvFakeGpuHost gpus;
};

// The standard host with device 1 (one die) answering through `driver`, a
// fake driver channel that the fixture fills in its own SetUp.
class QvOneDieDriverApiTest : public QvApiFrameTest {
protected:
    void SetUp() override {
        QvApiFrameTest::SetUp();
        driver = InstallFakeDriver(c_apiOneDieDevice);
    }

    std::shared_ptr<QvFakeDriverDataHandler> driver;
};

inline void RunApiFrameRows(const std::vector<QvApiFrameRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned known = c_apiOneDieDevice;
        if (row.pointers) {
            EXPECT_EQ(row.call(known, 0, true), QV_SML_INVALID_INPUT) << "null pointers, known device";
            const int unknownWant = row.device && row.deviceFirst ? row.unknownDevice : QV_SML_INVALID_INPUT;
            EXPECT_EQ(row.call(c_apiUnknownDevice, 0, true), unknownWant) << "null pointers, unknown device";
        }
        if (row.device) {
            EXPECT_EQ(row.call(c_apiUnknownDevice, 0, false), row.unknownDevice) << "unknown device";
        }
        if (row.die) {
            EXPECT_EQ(row.call(known, 1, false), QV_SML_INVALID_DIE_ID) << "die 1 of a one-die device";
            EXPECT_EQ(row.call(c_apiTwoDieDevice, 2, false), QV_SML_INVALID_DIE_ID) << "die 2 of a two-die device";
            EXPECT_EQ(row.call(known, 0xFFFFFFFFu, false), QV_SML_INVALID_DIE_ID) << "huge die";
            if (row.pointers) {
                EXPECT_EQ(row.call(known, 1, true), QV_SML_INVALID_INPUT) << "pointers before die";
            }
            EXPECT_EQ(row.call(c_apiUnknownDevice, 1, false), row.unknownDevice) << "device before die";
        }
        const int happy = row.happyCheck ? row.happyCheck(row.happyId) : row.call(row.happyId, 0, false);
        EXPECT_EQ(happy, row.happy) << "happy path";
    }
}

}  // namespace qvtest
