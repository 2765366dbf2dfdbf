// CXL component answers through the CXL service's queries: a simulated
// mailbox (status register, request words, trigger, response words) stands
// behind the register access, and each exchange answers with bytes of the
// input. The waits are cut to one poll, so a mailbox that stays busy or never
// gets ready fails at once.
//
// Input: a sequence of queries until the input ends (at most 16), each
//   byte  query: bits 0-2 which one (device info, sensors, DDR, link training,
//         status info, status, get SSID, set SSID); bit 7 on a device outside
//         the R410 series (refused with 3, no register touched)
//   byte  register access of this query that fails (0: none; a write gives 5,
//         a read 4)
//   byte  bit 0: the mailbox is busy when the query starts
//   (set SSID: two 16-bit ids)
// and, for every exchange the query triggers,
//   byte  bits 0-1 the status register after the trigger (ready, error,
//         nothing, both); bit 2 the response echoes the request's bytes 0, 1,
//         8 and 9; bit 3 the mailbox stays busy afterwards
//   48 bytes of response words (zeros past the end of the input)
//
// Every query must return a known code and leave every text of its records
// NUL-terminated within its field.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sml/core/device.h"
#include "sml/services/cxl.h"
#include "sml/services/cxl_mailbox.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/fake_host.h"

namespace {

using qvsml::QvCxlMailbox;
using qvsml::QvDevice;

constexpr const char* c_deviceDir = "/sys/bus/pci/devices/0000:03:00.0";
constexpr unsigned c_responseBytes = 48;

// The component's mailbox, answering from the fuzz input.
class QvSimulatedMailbox {
public:
    qvfuzz::QvFuzzInput* input = nullptr;
    unsigned long failAt = 0;  // the access of this query that fails (1 = first)
    unsigned long accesses = 0;

    void StartQuery(qvfuzz::QvFuzzInput& in, unsigned long fail, bool busy) {
        input = &in;
        failAt = fail;
        accesses = 0;
        m_registers.clear();
        if (busy) m_registers[QvCxlMailbox::c_status] = QvCxlMailbox::c_busy;
    }

    QvSmlReturn Write(std::uint32_t address, std::uint32_t value) {
        if (++accesses == failAt) return QV_SML_SYSFS_WRITE_ERROR;
        if (address == QvCxlMailbox::c_trigger && value == QvCxlMailbox::c_triggerValue) Exchange();
        else m_registers[address] = value;
        return QV_SML_SUCCESS;
    }
    QvSmlReturn Read(std::uint32_t address, std::uint32_t& value) {
        if (++accesses == failAt) return QV_SML_SYSFS_ERROR;
        value = m_registers.count(address) ? m_registers[address] : 0;
        return QV_SML_SUCCESS;
    }

private:
    std::uint8_t RequestByte(unsigned at) {
        return static_cast<std::uint8_t>(m_registers[QvCxlMailbox::c_request + at / 4 * 4] >> (8 * (at % 4)));
    }
    void Exchange() {
        const std::uint8_t control = input->Byte();
        std::uint8_t response[c_responseBytes] = {};
        const std::string_view bytes = input->Bytes(c_responseBytes);
        std::memcpy(response, bytes.data(), bytes.size());
        if (control & 0x04)
            for (unsigned at : {0u, 1u, 8u, 9u}) response[at] = RequestByte(at);
        for (unsigned k = 0; k < c_responseBytes / 4; ++k)
            m_registers[QvCxlMailbox::c_response + 4 * k] = qvsml::cxl::Get32(response, 4 * k);
        std::uint32_t& status = m_registers[QvCxlMailbox::c_status];
        status &= ~(QvCxlMailbox::c_ready | QvCxlMailbox::c_error | QvCxlMailbox::c_busy);
        const unsigned outcome = control & 0x03;
        if (outcome == 0 || outcome == 3) status |= QvCxlMailbox::c_ready;
        if (outcome == 1 || outcome == 3) status |= QvCxlMailbox::c_error;
        if (control & 0x08) status |= QvCxlMailbox::c_busy;
    }

    std::map<std::uint32_t, std::uint32_t> m_registers;
};

class QvSimulatedRegisters : public qvsml::IQvCxlRegisters {
public:
    explicit QvSimulatedRegisters(QvSimulatedMailbox& mailbox) : m_mailbox(mailbox) {}
    QvSmlReturn Write(std::uint32_t address, std::uint32_t value) override { return m_mailbox.Write(address, value); }
    QvSmlReturn Read(std::uint32_t address, std::uint32_t& value) override { return m_mailbox.Read(address, value); }

private:
    QvSimulatedMailbox& m_mailbox;
};

qvsml::QvCxlTiming OnePoll() {
    qvsml::QvCxlTiming timing;
    timing.pollPeriodUs = 0;
    timing.unbusyLimitUs = timing.readyLimitUs = timing.longReadyLimitUs = timing.updateReadyLimitUs = 0;
    return timing;
}

struct World {
    qvtest::QvFakeHost host;
    std::shared_ptr<qvtest::QvFakeDriverDataHandler> driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
    std::shared_ptr<QvDevice> r410;
    std::shared_ptr<QvDevice> other;
    QvSimulatedMailbox mailbox;
    qvsml::QvCxl cxl{[this](const qvsml::IQvDevice&) { return std::make_unique<QvSimulatedRegisters>(mailbox); },
                     OnePoll()};

    World() {
        host.Dir(std::string(c_deviceDir) + "/smi");
        r410 = Device(0x4140, 15, 3);
        other = Device(0x4001, 10, 0);
    }
    std::shared_ptr<QvDevice> Device(unsigned deviceId, int isaMajor, int isaMinor) {
        auto device = std::make_shared<QvDevice>(c_deviceDir, 0x9999, static_cast<int>(deviceId));
        device->SetDieCount();
        driver->SetFile(0, qvsml::SELVO_SMI_SHOWISAVERSION,
                        "isa_major: " + std::to_string(isaMajor) + "\nisa_minor: " + std::to_string(isaMinor) + "\n");
        device->SetDriverDataHandler(driver);
        device->SetAttributeWithHandler();
        device->SetDeviceBrand(QV_SML_BRAND_QVR);
        return device;
    }
};

template <std::size_t N>
void CheckText(const char (&text)[N], const char* what) {
    if (strnlen(text, N) < N) return;
    std::fprintf(stderr, "%s is not NUL-terminated\n", what);
    std::abort();
}

void CheckDeviceInfo(const QvSmlCxlDeviceInfo& info) {
    CheckText(info.word28, "word28");
    CheckText(info.byte32, "byte32");
    CheckText(info.half33, "half33");
    CheckText(info.half35, "half35");
    CheckText(info.name, "name");
    CheckText(info.serial, "serial");
    CheckText(info.product, "product");
}

// One query; its records are allocated at their exact size.
QvSmlReturn Query(qvsml::QvCxl& cxl, const QvDevice& device, unsigned which, qvfuzz::QvFuzzInput& in,
                  QvSmlCxlResult& result) {
    switch (which) {
        case 0: {
            auto info = std::make_unique<QvSmlCxlDeviceInfo>();
            const QvSmlReturn ret = cxl.GetDeviceInfo(device, &result, info.get());
            CheckDeviceInfo(*info);
            return ret;
        }
        case 1: return cxl.GetSensorInfo(device, &result, std::make_unique<QvSmlCxlSensorInfo>().get());
        case 2: {
            auto info = std::make_unique<QvSmlCxlDdrInfo>();
            const QvSmlReturn ret = cxl.GetDdrInfo(device, &result, info.get());
            CheckText(info->text, "DDR text");
            return ret;
        }
        case 3: return cxl.GetLtssmInfo(device, &result, std::make_unique<QvSmlCxlLtssmInfo>().get());
        case 4: {
            auto info = std::make_unique<QvSmlCxlStatusInfo>();
            const QvSmlReturn ret = cxl.GetStatusInfo(device, &result, info.get());
            CheckText(info->mode, "mode");
            return ret;
        }
        case 5: {
            auto status = std::make_unique<QvSmlCxlStatus>();
            const QvSmlReturn ret = cxl.GetStatus(device, &result, status.get());
            CheckDeviceInfo(status->device);
            CheckText(status->status.mode, "mode");
            return ret;
        }
        case 6: return cxl.GetSsid(device, &result, std::make_unique<QvSmlCxlSsid>().get());
        default: {
            auto ssid = std::make_unique<QvSmlCxlSsid>();
            ssid->first = in.Half();
            ssid->second = in.Half();
            return cxl.SetSsid(device, &result, ssid.get());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    qvfuzz::QvFuzzInput in(data, size);
    for (unsigned n = 0; n < 16 && !in.Empty(); ++n) {
        const std::uint8_t query = in.Byte();
        const std::uint8_t failAt = in.Byte();
        const bool busy = in.Byte() & 1;
        const bool refused = query & 0x80;
        world.mailbox.StartQuery(in, failAt, busy);
        QvSmlCxlResult result{};
        const QvSmlReturn ret = Query(world.cxl, refused ? *world.other : *world.r410, query & 0x07, in, result);
        CheckText(result.text, "result text");
        if (!qvfuzz::KnownCode(ret) || (refused && (ret != QV_SML_NOT_SUPPORTED || world.mailbox.accesses != 0))) {
            std::fprintf(stderr, "query %u returned %d after %lu accesses\n", query, static_cast<int>(ret),
                         world.mailbox.accesses);
            std::abort();
        }
    }
    return 0;
}
