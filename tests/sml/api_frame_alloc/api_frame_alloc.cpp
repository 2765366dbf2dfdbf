// No exception leaves the C API, even when memory runs out anywhere on a
// function's road (the frame's own strings, the device lookup, discovery, a
// service's reading): each allocation of a call fails in turn, and the call
// gives QV_SML_UNEXPECTED_FAILURE rather than throw into its caller. And every
// function of the public headers is a frame whose whole body is shielded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

// The allocation of this thread that fails next (counted down by every
// operator new of the thread; 0: none fails), and whether one did.
thread_local long t_failIn = 0;
thread_local bool t_failed = false;

void* Allocate(std::size_t size) {
    if (t_failIn > 0 && --t_failIn == 0) {
        t_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The forms that answer null instead of throwing are never failed: their
// callers (a sort's scratch buffer) go on without the memory by design.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using qvtest::c_apiLimitedDevice;
using qvtest::c_apiOneDieDevice;
using qvtest::c_apiTwoDieDevice;

class ApiAllocationFailureTest : public qvtest::QvApiFrameTest {};

// Each allocation of each call fails in turn, until a call runs through
// without reaching the armed one.
TEST_F(ApiAllocationFailureTest, EveryAllocationOfACallMayFail) {
    struct Case {
        const char* name;
        std::function<int()> call;
        // Whether every failed allocation reaches the frame. Discovery reads
        // some files through standard streams, which take a failed allocation
        // for a failed read and go on: then only a known code is asked for.
        bool reachesFrame = true;
    };
    QvSmlDeviceInfo info{};
    QvSmlPciPowerState power{};
    QvSmlTemperature temperature{};
    char text[64] = {};
    unsigned length = sizeof text;
    const Case cases[] = {
        {"discovery", [] { return qvSmlInitWithFlags(1); }, false},
        {"device identity", [&] { return qvSmlGetDeviceInfo(c_apiTwoDieDevice, &info); }},
        {"temporary device of a limited one", [&] { return qvSmlGetPciPowerState(c_apiLimitedDevice, &power); }},
        {"driver path of a limited one",
         [&] { return qvSmlGetDeviceVersion(c_apiLimitedDevice, QV_SML_VERSION_UNIT_VBIOS, text, &length); }},
        {"a reading", [&] { return qvSmlGetDieTemperature(c_apiOneDieDevice, 0, &temperature); }},
        {"a count", [] { return qvSmlGetDeviceCount() == 2 ? 0 : -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
        length = sizeof text;
        const int whole = c.call();
        long failing = 0;
        for (bool reached = true; reached;) {
            length = sizeof text;
            t_failed = false;
            t_failIn = ++failing;
            int rc = -1;
            bool threw = false;
            try {
                rc = c.call();
            } catch (...) {
                threw = true;
            }
            t_failIn = 0;
            reached = t_failed;
            EXPECT_FALSE(threw) << "allocation " << failing;
            if (!reached) {
                EXPECT_EQ(rc, whole) << "allocation " << failing;
            } else if (c.reachesFrame) {
                EXPECT_EQ(rc, QV_SML_UNEXPECTED_FAILURE) << "allocation " << failing;
            } else {
                EXPECT_TRUE(rc >= QV_SML_SUCCESS && rc <= QV_SML_LOAD_LIBRARY_FAILED) << "allocation " << failing;
            }
            if (HasFailure()) break;
        }
        EXPECT_EQ(c.call(), whole) << "the library works on once memory is back";
    }
}

std::string ReadSource(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every function of the public headers is defined in an API source whose body
// is one `return Shielded(...)`, so nothing in it runs outside the barrier.
TEST(ApiFrameSourceTest, EveryFunctionIsShielded) {
    const std::regex declared(R"(^[A-Za-z][^\n(]*\b(qvSml\w+)\()", std::regex::multiline);
    std::set<std::string> functions;
    for (const auto& entry : std::filesystem::directory_iterator(QV_API_HEADER_DIR)) {
        const std::string text = ReadSource(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it)
            functions.insert((*it)[1]);
    }
    ASSERT_GT(functions.size(), 400u);

    std::map<std::string, std::string> bodies;  // function -> the start of its body
    for (const auto& entry : std::filesystem::directory_iterator(QV_API_SOURCE_DIR)) {
        const std::string text = ReadSource(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it) {
            const std::size_t open = text.find('{', static_cast<std::size_t>(it->position(0)));
            const std::size_t body = text.find_first_not_of(" \n", open + 1);
            if (open != std::string::npos && body != std::string::npos) bodies[(*it)[1]] = text.substr(body, 16);
        }
    }
    for (const auto& name : functions) {
        const auto it = bodies.find(name);
        if (it == bodies.end()) {
            ADD_FAILURE() << name << " has no frame in " << QV_API_SOURCE_DIR;
            continue;
        }
        EXPECT_EQ(it->second, "return Shielded(") << name;
    }
}

}  // namespace
