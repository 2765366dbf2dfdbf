// The driver's answers to the update and event requests: every request the
// update service (upgrades and dumps, plain and through the virtualization
// driver) and the event service (create, arm, wait, trigger, destroy) send is
// answered with bytes of the input, written into the request's record as the
// driver writes its out fields, and with a result (success, EINTR or EAGAIN,
// which the library repeats, another error, or a positive value). A wait's
// answer also fills the caller's event data, as the driver does.
//
// Input: a sequence of operations until the input ends (at most 16), each
//   byte  bits 0-3 the operation (% 9); bit 4 the GPU bound to the
//         virtualization driver (update) or the second device (trigger);
//         bit 5 die 1
//   (wait: one byte of timeout; trigger: type, value and data bytes)
// and, for every request the driver receives,
//   byte  result: % 5 = 0 success, 1 EINTR, 2 EAGAIN, 3 EIO, 4 a positive value
//         (EINTR and EAGAIN: nothing more; the driver wrote nothing and the
//         library repeats the request)
//   (wait only) byte m, then m % 129 bytes written into the caller's event data
//   byte  record offset (% the record's size), byte n, then n bytes written there
//
// Codes must follow the driver's answer: an update fails with 12 exactly when
// the request failed or the status byte is not 0, and hands that byte back;
// an event request succeeds exactly when the driver gave 0 (a wait also needs
// its result word 0) and a created context takes the id the driver wrote.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "sml/services/device_update.h"
#include "sml/services/event.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/ioctl_recorder.h"

namespace {

using qvtest::QvIoctlRecorder;

constexpr unsigned long c_waitRequest = 0xC0184B09;
constexpr unsigned c_plainDevice = 0;     // QVR380, two dies
constexpr unsigned c_virtualDevice = 100;  // bound to the virtualization driver

// What the driver answered last.
struct Answered {
    bool any = false;
    int result = 0;
    std::vector<unsigned char> record;
};

int Answer(qvfuzz::QvFuzzInput& in, Answered& last, unsigned long number, unsigned char* record, std::size_t size) {
    const unsigned kind = in.Byte() % 5;
    last.any = true;
    if (kind == 1 || kind == 2) {
        // Interrupted or busy: the driver wrote nothing, the library repeats
        // the request with the same record.
        errno = kind == 1 ? EINTR : EAGAIN;
        return last.result = -1;
    }
    if (number == c_waitRequest) {
        // The record's first word is the address of the caller's event data.
        std::uint64_t address = 0;
        std::memcpy(&address, record, sizeof address);
        const std::string_view fill = in.Bytes(in.Byte() % (sizeof(QvSmlEventData) + 1));
        std::memcpy(reinterpret_cast<void*>(address), fill.data(), fill.size());
    }
    const std::size_t at = in.Byte() % size;
    const std::string_view bytes = in.Bytes(in.Byte());
    std::memcpy(record + at, bytes.data(), std::min(bytes.size(), size - at));
    last.record.assign(record, record + size);
    if (kind == 0) return last.result = 0;
    if (kind == 4) return last.result = 1;
    errno = EIO;
    return last.result = -1;
}

struct World {
    qvtest::QvFakeGpuHost gpus;
    qvfuzz::QvCallerFile image{gpus.Host(), "firmware.bin"};
    QvIoctlRecorder driver;
    qvsml::QvDeviceUpdate update;
    qvsml::QvEvent event;

    World() {
        qvtest::BuildStandardHost(gpus);
        gpus.Host().File("/dev/qvcd").File("/dev/qvgvm").Dir("/run/lock");
        image.Write(std::string(4096, '\x5A'));
        if (qvSmlInit() != QV_SML_SUCCESS) std::abort();
    }
    qvsml::QvDevice& Device(unsigned id) { return *qvsml::QvSystemManager::GetInstance()->GetDeviceById(id); }
};

[[noreturn]] void Fail(const char* what, int ret, const Answered& last) {
    std::fprintf(stderr, "%s: returned %d, driver result %d, status byte %u\n", what, ret, last.result,
                 last.record.size() > 12 ? last.record[12] : 0u);
    std::abort();
}

// An update request: 12 exactly when the driver failed it or set a status,
// and the status handed back is the driver's byte.
void CheckUpdate(const char* what, QvSmlReturn ret, const Answered& last, const unsigned* status) {
    if (!last.any) return;
    const unsigned byte = last.record[12];
    const QvSmlReturn want = last.result < 0 || byte != 0 ? QV_SML_IOCTL_FAILED : QV_SML_SUCCESS;
    if (ret != want || (status && *status != byte)) Fail(what, ret, last);
}

void CheckEvent(const char* what, QvSmlReturn ret, const Answered& last, bool resultWord = false) {
    if (!last.any) return;
    bool ok = last.result == 0;
    if (resultWord) ok = ok && QvIoctlRecorder::Word(last.record.data(), 20) == 0;
    if (ret != (ok ? QV_SML_SUCCESS : QV_SML_IOCTL_FAILED)) Fail(what, ret, last);
}

void Update(World& w, unsigned op, bool virtualGpu, unsigned die, Answered& last) {
    const unsigned id = virtualGpu ? c_virtualDevice : c_plainDevice;
    qvsml::QvDevice& device = w.Device(id);
    const char* path = w.image.Path().c_str();
    unsigned status = 0;
    QvSmlReturn ret = QV_SML_SUCCESS;
    switch (op) {
        case 0: {
            QvSmlDeviceInfo info{};
            device.GetDeviceInfo(&info);
            QvSmlVbiosUpgradeArg_v2 arg{};
            std::snprintf(arg.imagePath, sizeof arg.imagePath, "%s", path);
            arg.force = 1;
            ret = w.update.DieVbiosUpgrade(info, die, &arg);
            status = arg.status;
            break;
        }
        case 1: ret = w.update.DiePeripheralUpgrade(device, die, 100, path, QV_SML_PERIPHERAL_SECOND, &status); break;
        case 2: ret = w.update.DumpVbios(device, 100, path, &status); break;
        default:
            ret = w.update.DumpDiePeripheral(device, die, 100, path, QV_SML_PERIPHERAL_SECOND, &status);
            CheckUpdate("dump", ret, last, nullptr);
            return;
    }
    CheckUpdate("update request", ret, last, &status);
}

void Event(World& w, unsigned op, bool second, unsigned die, qvfuzz::QvFuzzInput& in, Answered& last,
           QvSmlEventContext& context) {
    const int fd = 3;
    switch (op) {
        case 4: {
            context.eventType = die;
            const unsigned before = context.eventId;
            const QvSmlReturn ret = w.event.CreateEventCtx(fd, &context);
            CheckEvent("create", ret, last);
            const unsigned want = ret == QV_SML_SUCCESS ? QvIoctlRecorder::Word(last.record.data(), 24) : before;
            if (last.any && context.eventId != want) Fail("created context id", ret, last);
            return;
        }
        case 5: CheckEvent("monitor", w.event.MonitorEvent(fd), last); return;
        case 6: {
            auto data = std::make_unique<QvSmlEventData>();
            CheckEvent("wait", w.event.WaitEvent(fd, in.Byte(), &context, data.get()), last, true);
            return;
        }
        case 7: {
            const unsigned type = in.Byte(), value = in.Byte(), data = in.Half();
            CheckEvent("trigger", w.event.TriggerDieEvent(fd, second ? 1 : 0, die, type, value, data), last);
            return;
        }
        default: CheckEvent("destroy", w.event.DestroyEvent(fd, context.eventId), last); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    qvfuzz::QvFuzzInput in(data, size);
    Answered last;
    QvSmlEventContext context{};
    world.driver.answer = [&](unsigned long number, unsigned char* record, std::size_t bytes) {
        return Answer(in, last, number, record, bytes);
    };
    for (unsigned n = 0; n < 16 && !in.Empty(); ++n) {
        const std::uint8_t byte = in.Byte();
        const unsigned op = (byte & 0x0F) % 9;
        const bool second = byte & 0x10;
        const unsigned die = byte & 0x20 ? 1 : 0;
        last = Answered{};
        world.driver.requests.clear();
        if (op < 4) Update(world, op, second, die, last);
        else Event(world, op, second, die, in, last, context);
    }
    world.driver.answer = nullptr;
    return 0;
}
