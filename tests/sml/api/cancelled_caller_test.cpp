// A caller's thread cancelled while it is inside the C API: the cancel never
// acts inside the library, where it would unwind through destructors that
// close files (which must not throw: the process ends) or leave a device
// marked busy for good. It acts at the caller's next cancellation point after
// the call, and the library works on. Each case runs in a child process, so
// that an abort shows as the test's failure with what the child wrote.

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "qvsml.h"
#include "sml/core/device_lock.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using namespace std::chrono_literals;
namespace stdhost = qvtest::stdhost;
using qvtest::c_apiOneDieDevice;

class CancelledCallerTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& host) override {
        host.Host().Dir("/run");  // the lock files of device changes go below it
        host.DieFile(stdhost::c_oneDie, 0, "flr", "0\n");
        host.DieFile(stdhost::c_oneDie, 0, "showtemp", "hotspot: 6000\nsoc: 5000\nmc0: 4000\nsensor[1]: 5100\n");
    }

    // The function-level reset's file back at idle, so that the next reset
    // would go ahead.
    void FlrIdle() { gpus.DieFile(stdhost::c_oneDie, 0, "flr", "0\n"); }

    // What a device change finds after the cancels: "" when the device is free.
    std::string DeviceBusy() {
        FlrIdle();
        if (!qvsml::QvDeviceChangeLock(stdhost::c_oneDie).Held()) return "the device's change lock is taken\n";
        const QvSmlReturn rc = qvSmlFunctionLevelReset(c_apiOneDieDevice);
        if (rc != QV_SML_SUCCESS) return "a reset afterwards gives " + std::to_string(rc) + "\n";
        return "";
    }
};

// Ends the child process: 0 when nothing went wrong, else 1 with the problems
// on the standard error, which the test shows.
[[noreturn]] void ExitWith(const std::string& problems) {
    std::fputs(problems.c_str(), stderr);
    std::exit(problems.empty() ? 0 : 1);
}

QvSmlReturn ReadTemperature() {
    QvSmlTemperature temperature{};
    return qvSmlGetDieTemperature(c_apiOneDieDevice, 0, &temperature);
}

QvSmlReturn ResetFunction() { return qvSmlFunctionLevelReset(c_apiOneDieDevice); }

struct Call {
    const char* name;
    QvSmlReturn (*call)();
};
const Call c_calls[] = {{"a reading", ReadTemperature}, {"a function-level reset", ResetFunction}};

// A thread that cancels itself and then calls: the cancel is pending when the
// call begins, so the call's first cancellation point would act on it.
struct SelfCancelled {
    const Call* call;
    int callerState;  // the thread's cancel state during the call
    bool returned = false;
    QvSmlReturn rc = QV_SML_UNEXPECTED_FAILURE;
    int stateAfter = -1;
};

// The threads below are cancelled in their own frame, which AddressSanitizer
// leaves poisoned (it clears the stack for an exception, not for a thread's
// cancellation); the thread's exit then trips over it. So these frames carry
// no poison: the library's frames have all returned by then.

[[gnu::no_sanitize_address]] void* CancelThenCall(void* arg) {
    auto& run = *static_cast<SelfCancelled*>(arg);
    int old = 0;
    ::pthread_setcancelstate(run.callerState, &old);
    ::pthread_cancel(::pthread_self());
    run.rc = run.call->call();
    run.returned = true;
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &run.stateAfter);
    ::pthread_testcancel();  // where the pending cancel acts
    return nullptr;
}

TEST_F(CancelledCallerTest, APendingCancelActsAfterTheCallAndTheThreadKeepsItsCancelState) {
    auto scenario = [this] {
        std::string problems;
        for (const auto& call : c_calls) {
            for (const int state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE}) {
                const std::string name = std::string(call.name) +
                                         (state == PTHREAD_CANCEL_ENABLE ? ", cancel enabled" : ", cancel disabled");
                FlrIdle();
                SelfCancelled run{&call, state};
                pthread_t thread;
                if (::pthread_create(&thread, nullptr, CancelThenCall, &run) != 0) ExitWith("no thread\n");
                void* result = nullptr;
                ::pthread_join(thread, &result);
                if (!run.returned) problems += name + ": cancelled inside the call\n";
                if (run.rc != QV_SML_SUCCESS) problems += name + ": gave " + std::to_string(run.rc) + "\n";
                if (run.stateAfter != state) problems += name + ": the caller's cancel state changed\n";
                if (result != PTHREAD_CANCELED) problems += name + ": the cancel was lost\n";
                const std::string busy = DeviceBusy();
                if (!busy.empty()) problems += name + ": " + busy;
            }
        }
        ExitWith(problems);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

// A thread that makes its call over and over until it is cancelled (or a
// second has gone, when the cancel was lost).
[[gnu::no_sanitize_address]] void* CallUntilCancelled(void* arg) {
    const auto& call = *static_cast<const Call*>(arg);
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end) {
        call.call();
        ::pthread_testcancel();
    }
    return nullptr;
}

TEST_F(CancelledCallerTest, ThreadsCancelledAtRandomMomentsNeitherAbortNorLeaveTheDeviceBusy) {
    // Enough rounds to end the process before cancellation was held off
    // inside the library, on a loaded machine too, in a few seconds.
    constexpr int c_rounds = 400;
    auto scenario = [this] {
        std::mt19937 random(33);
        std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
        std::string problems;
        for (const auto& call : c_calls) {
            for (int round = 0; round < c_rounds; ++round) {
                pthread_t thread;
                if (::pthread_create(&thread, nullptr, CallUntilCancelled, const_cast<Call*>(&call)) != 0)
                    ExitWith("no thread\n");
                std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
                ::pthread_cancel(thread);
                void* result = nullptr;
                ::pthread_join(thread, &result);
                if (result != PTHREAD_CANCELED) ExitWith(std::string(call.name) + ": the cancel was lost\n");
            }
            const std::string busy = DeviceBusy();
            if (!busy.empty()) problems += std::string("after cancels in ") + call.name + ": " + busy;
        }
        ExitWith(problems);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
