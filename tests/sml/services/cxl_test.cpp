/*
 * These tests run QvCxl queries against an in-memory fake of the component's register mailbox.
 * FakeMailbox keeps a map of registers. Writing the trigger value to the trigger address makes it
 * build a response from payloads keyed by command and sub-command, then set the ready or error bit
 * in the status register, at once or after a set number of status polls. FakeRegisters forwards
 * register access to that shared mailbox, and the fixture gives QvCxl a factory returning one per
 * device, with fast poll and timeout limits. The tests check refusals, response decoding, failure
 * texts, timeouts, the DDR fallbacks, serialized concurrent queries and die 0's file-backed
 * registers.
 */
#include "sml/services/cxl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace qvsml {
namespace {

using qvtest::QvTestGpu;
using Mailbox = QvCxlMailbox;

// A mailbox that answers as the component does: request words in, a trigger,
// the status register's ready (or error) bit, response words out. Answers are
// payloads (response bytes from 12 on) by command and sub-command; a request
// without one sets the error bit.
class FakeMailbox {
public:
    // The key is request bytes 8 and 9. A request with no entry makes Run set the error bit
    // instead of ready.
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> payloads;  // byte 11 is payload[-1]: see Status
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> statuses;               // response status byte
    // When this is non-zero, Signal holds the bit back until that many status reads have passed.
    unsigned readyAfterPolls = 0;   // status reads before the ready bit shows
    bool stuck = false;             // never ready
    bool busy = false;              // never free
    // The delta is added to the sub-command echoed in response byte 9.
    int echoSubCommandDelta = 0;    // a response that echoes another sub-command
    int firstValue = -1;            // the response's first 16-bit value; -1: the request's tag echoed
    bool slow = false;              // yields between accesses, so that overlapping runs interleave
    // Every Write and Read is logged in order, including writes a test makes directly.
    std::vector<std::tuple<bool, uint32_t, uint32_t>> log;  // (write, address, value)

    // The trigger write starts Run and is not stored. Every other write is kept, so request words
    // can be read back through Register().
    QvSmlReturn Write(uint32_t address, uint32_t value) {
        Pause();
        std::lock_guard<std::mutex> lock(m_mutex);
        log.emplace_back(true, address, value);
        if (address == Mailbox::c_trigger && value == Mailbox::c_triggerValue) Run();
        else m_registers[address] = value;
        return QV_SML_SUCCESS;
    }
    // Status reads add the busy bit each time, and they count down pending polls. The read that
    // brings the count to zero ORs in the pending bit. An address never written reads 0.
    QvSmlReturn Read(uint32_t address, uint32_t& value) {
        Pause();
        std::lock_guard<std::mutex> lock(m_mutex);
        log.emplace_back(false, address, 0);
        if (address == Mailbox::c_status) {
            if (busy) m_registers[address] |= Mailbox::c_busy;
            if (m_polls > 0 && --m_polls == 0) m_registers[address] |= m_pending;
        }
        value = m_registers[address];
        return QV_SML_SUCCESS;
    }
    // Reads a register with no log entry and no status side effects.
    uint32_t Register(uint32_t address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_registers[address];
    }

private:
    // The yield happens before the lock, so the other thread can take its turn between any two
    // accesses.
    void Pause() const {
        if (slow) std::this_thread::yield();
    }
    // Four request words are unpacked with their low byte first. Byte b of word k goes to
    // request[4k + b], which puts the command and sub-command in bytes 8 and 9.
    void Run() {
        uint8_t request[16] = {};
        for (uint32_t k = 0; k < 4; ++k)
            for (unsigned b = 0; b < 4; ++b)
                request[4 * k + b] = static_cast<uint8_t>(m_registers[Mailbox::c_request + 4 * k] >> (8 * b));
        const auto key = std::make_pair(request[8], request[9]);
        // Ready and error are cleared first. A stuck mailbox then leaves neither bit set, and the
        // caller has to time out.
        m_registers[Mailbox::c_status] &= ~(Mailbox::c_ready | Mailbox::c_error);
        if (stuck) return;
        auto payload = payloads.find(key);
        if (payload == payloads.end()) {
            Signal(Mailbox::c_error);
            return;
        }
        // The response is a 12-byte header plus the payload, padded to whole words, and byte 4
        // gives the length in words. For example, Payload(16, …) adds 4 bytes, so the length is 4.
        std::vector<uint8_t> response(12, 0);
        response[0] = firstValue < 0 ? request[0] : static_cast<uint8_t>(firstValue & 0xFF);
        response[1] = firstValue < 0 ? request[1] : static_cast<uint8_t>(firstValue >> 8);
        response.insert(response.end(), payload->second.begin(), payload->second.end());
        while (response.size() % 4) response.push_back(0);
        response[4] = static_cast<uint8_t>(response.size() / 4);
        response[8] = request[8];
        response[9] = static_cast<uint8_t>(request[9] + echoSubCommandDelta);
        if (auto s = statuses.find(key); s != statuses.end()) response[11] = s->second;
        // All 64 response words are cleared, so bytes of a longer earlier response cannot show
        // through.
        for (uint32_t k = 0; k < 64; ++k) m_registers[Mailbox::c_response + 4 * k] = 0;
        for (std::size_t at = 0; at < response.size(); ++at)
            m_registers[Mailbox::c_response + 4 * static_cast<uint32_t>(at / 4)] |= uint32_t(response[at])
                                                                                   << (8 * (at % 4));
        Signal(Mailbox::c_ready);
    }
    // The bit is set at once when readyAfterPolls is 0. Otherwise it is stored until Read's
    // countdown runs out.
    void Signal(uint32_t bit) {
        if (readyAfterPolls == 0) {
            m_registers[Mailbox::c_status] |= bit;
            return;
        }
        m_pending = bit;
        m_polls = readyAfterPolls;
    }

    std::mutex m_mutex;
    std::map<uint32_t, uint32_t> m_registers;
    unsigned m_polls = 0;
    uint32_t m_pending = 0;
};

// Each instance holds the fixture's mailbox by reference, so the mailbox must outlive every
// instance the factory hands out.
class FakeRegisters : public IQvCxlRegisters {
public:
    explicit FakeRegisters(FakeMailbox& mailbox) : m_mailbox(mailbox) {}
    QvSmlReturn Write(uint32_t address, uint32_t value) override { return m_mailbox.Write(address, value); }
    QvSmlReturn Read(uint32_t address, uint32_t& value) override { return m_mailbox.Read(address, value); }

private:
    FakeMailbox& m_mailbox;
};

QvTestGpu R410Gpu() { return qvtest::R410Gpu(); }

// Payload bytes from response byte 12 on, with the given bytes set.
std::vector<uint8_t> Payload(unsigned size, std::map<unsigned, uint8_t> bytes) {
    std::vector<uint8_t> payload(size - 12, 0);
    for (const auto& [at, value] : bytes)
        if (at - 12 < payload.size()) payload[at - 12] = value;
    return payload;
}

class CxlTest : public qvtest::QvTelemetryTest {
protected:
    // A 1 µs poll and 20 ms limits keep the timeout tests short. The default poll period, checked
    // later, is 10 µs.
    QvCxlTiming Fast() const {
        QvCxlTiming timing;
        timing.pollPeriodUs = 1;
        timing.unbusyLimitUs = 20'000;
        timing.readyLimitUs = 20'000;
        return timing;
    }
    FakeMailbox mailbox;
    // `mailbox` is declared first, and the factory lambda reaches it through `this`. Every query
    // therefore talks to the same fake.
    QvCxl cxl{[this](const IQvDevice&) { return std::make_unique<FakeRegisters>(mailbox); }, Fast()};
};

TEST_F(CxlTest, DevicesOutsideTheR410SeriesAndVirtualFunctionsAreRefused) {
    QvSmlCxlResult result;
    std::strcpy(result.text, "untouched");
    QvSmlCxlDeviceInfo info{};
    QvSmlCxlDdrInfo ddr{};
    QvSmlCxlSsid ssid{};
    // The first device is outside the R410 series, and the second is run as a VF. Both must be
    // refused before any register access.
    for (QvTestGpu gpu : {qvtest::R310Gpu(), QvTestGpu{.deviceId = 0x4158, .isaMajor = 15, .isaMinor = 3,
                                                       .mode = QV_SML_VIRTUALIZATION_VF}}) {
        auto device = MakeDevice(gpu);
        EXPECT_EQ(cxl.GetDeviceInfo(*device, &result, &info), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(cxl.GetDdrInfo(*device, &result, &ddr), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(cxl.SetSsid(*device, &result, &ssid), QV_SML_NOT_SUPPORTED);
    }
    EXPECT_TRUE(mailbox.log.empty());
    EXPECT_STREQ(result.text, "untouched");
}

TEST_F(CxlTest, DeviceInformationFromTheResponse) {
    auto device = MakeDevice(R410Gpu());
    // Multi-byte fields are read with the low byte first. Bytes 28 to 31 print as "12345678", and
    // bytes 35 and 36 print as "abcd".
    std::map<unsigned, uint8_t> bytes = {{28, 0x78}, {29, 0x56}, {30, 0x34}, {31, 0x12}, {32, 0x0a}, {33, 0x01},
                                         {34, 0x02}, {35, 0xcd}, {36, 0xab}};
    const char name[] = "QVMEM-CXL-CTRL";
    for (unsigned i = 0; i < sizeof name - 1; ++i) bytes[12 + i] = static_cast<uint8_t>(name[i]);
    // Bytes 37 to 44 hold 0x25 to 0x2C. The serial prints each group of four in reverse, so bytes
    // 37 to 40 give "28-27-26-25".
    for (unsigned i = 37; i <= 44; ++i) bytes[i] = static_cast<uint8_t>(i);
    mailbox.payloads[{0, 1}] = Payload(48, bytes);
    // The ready bit only shows on the third status read, so the query must keep polling.
    mailbox.readyAfterPolls = 3;
    QvSmlCxlResult result{};
    QvSmlCxlDeviceInfo info{};
    ASSERT_EQ(cxl.GetDeviceInfo(*device, &result, &info), QV_SML_SUCCESS);
    EXPECT_STREQ(result.text, "Success");
    EXPECT_EQ(info.pciDeviceId, 0x4140u);
    EXPECT_STREQ(info.word28, "12345678");
    EXPECT_STREQ(info.byte32, "0a");
    EXPECT_STREQ(info.half33, "0201");
    EXPECT_STREQ(info.half35, "abcd");
    EXPECT_STREQ(info.name, "QVMEM-CXL-CTRL");
    EXPECT_STREQ(info.serial, "28-27-26-25-2C-2B-2A-29");
    EXPECT_STREQ(info.product, "QVR");

    // The request: three words (tag 0x1B00, length 3, command 0 and sub-command 1), then the trigger.
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    // Only the writes are compared. Reads of status and response words may vary with the poll
    // count.
    for (const auto& [write, address, value] : mailbox.log)
        if (write) writes.emplace_back(address, value);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0x21000014, 0x1B00}, {0x21000018, 3}, {0x2100001C, 0x100}, {0x2408008C, 0x101}};
    EXPECT_EQ(writes, want);
}

TEST_F(CxlTest, StatusSensorsLinkTrainingAndSubsystemIds) {
    auto device = MakeDevice(R410Gpu());
    // Bytes 12 to 14 of this payload fill the status record checked below.
    mailbox.payloads[{1, 0}] = Payload(16, {{12, 2}, {13, 7}, {14, 4}});
    mailbox.payloads[{3, 0}] = Payload(36, {{12, 0x34}, {13, 0x12}, {14, 0xff}, {15, 0xff}, {20, 0x2a}, {21, 0x01},
                                            {22, 0xff}, {23, 0xff}, {24, 0x05}, {26, 0x10}, {32, 0x40}, {35, 0xff}});
    mailbox.payloads[{0x11, 0}] = Payload(16, {{12, 0x11}, {13, 0x01}});
    mailbox.payloads[{4, 0}] = Payload(16, {{12, 0x99}, {13, 0x19}, {14, 0x01}, {15, 0x00}});
    mailbox.payloads[{5, 0}] = Payload(12, {});
    QvSmlCxlResult result{};
    QvSmlCxlStatusInfo status{};
    ASSERT_EQ(cxl.GetStatusInfo(*device, &result, &status), QV_SML_SUCCESS);
    EXPECT_STREQ(status.mode, "CXL1.1 Leg");
    EXPECT_EQ(status.value, 7u);
    EXPECT_EQ(status.width, 8);

    QvSmlCxlSensorInfo sensors{};
    ASSERT_EQ(cxl.GetSensorInfo(*device, &result, &sensors), QV_SML_SUCCESS);
    const int want[17] = {0x1234, -1, 0x2a, 0, -1, -1, 0, -1, 5, 0, -1, -1, 0, 0x10, 0, 0, 0x40};
    // A field holding 0xffff comes back as -1.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(sensors.values[i], want[i]) << i;

    QvSmlCxlLtssmInfo ltssm{};
    ASSERT_EQ(cxl.GetLtssmInfo(*device, &result, &ltssm), QV_SML_SUCCESS);
    EXPECT_EQ(ltssm.first, 0u);
    EXPECT_EQ(ltssm.second, 0x111u);

    QvSmlCxlSsid ssid{};
    ASSERT_EQ(cxl.GetSsid(*device, &result, &ssid), QV_SML_SUCCESS);
    // Bytes 12 and 13 (0x99, 0x19) give 0x1999, and bytes 14 and 15 give 1.
    EXPECT_EQ(ssid.first, 0x1999u);
    EXPECT_EQ(ssid.second, 1u);
    ssid = {0xABCD1234, 0x5678};
    mailbox.log.clear();
    ASSERT_EQ(cxl.SetSsid(*device, &result, &ssid), QV_SML_SUCCESS);
    EXPECT_EQ(mailbox.Register(0x21000018), 4u) << "four request words";
    // The fourth request word packs the low half of `first` (0x1234) under `second` (0x5678), and
    // the request length is 4 words.
    EXPECT_EQ(mailbox.Register(0x21000020), 0x56781234u);
    EXPECT_EQ(ssid.first, 0xABCD1234u) << "the record is only read";

    QvSmlCxlStatus both{};
    // GetStatus also needs the device-information answer (0, 1). When the status answer (1, 0) is
    // removed, the whole call fails.
    mailbox.payloads[{0, 1}] = Payload(48, {});
    ASSERT_EQ(cxl.GetStatus(*device, &result, &both), QV_SML_SUCCESS);
    EXPECT_STREQ(both.status.mode, "CXL1.1 Leg");
    mailbox.payloads.erase({1, 0});
    EXPECT_EQ(cxl.GetStatus(*device, &result, &both), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_STREQ(result.text, "Cxl internal error");
}

TEST_F(CxlTest, MailboxFailuresAndTheStatusTextOfEachQuery) {
    auto device = MakeDevice(R410Gpu());
    mailbox.payloads[{4, 0}] = Payload(16, {});
    QvSmlCxlResult result{};
    QvSmlCxlSsid ssid{};

    // The response echoes sub-command 1 instead of 0, so the header check fails.
    mailbox.echoSubCommandDelta = 1;
    EXPECT_EQ(cxl.GetSsid(*device, &result, &ssid), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_STREQ(result.text, "Cxl wait check header failed");
    mailbox.echoSubCommandDelta = 0;

    // A success after a failure reports its own run.
    EXPECT_EQ(cxl.GetSsid(*device, &result, &ssid), QV_SML_SUCCESS);
    EXPECT_STREQ(result.text, "Success");

    // A nonzero status byte on a response that echoes the tag fails the run.
    mailbox.statuses[{4, 0}] = 8;
    EXPECT_EQ(cxl.GetSsid(*device, &result, &ssid), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_STREQ(result.text, "Cxl resp status failed");
    // The status text is looked up by code alone, and 12 is past the known codes.
    EXPECT_EQ(QvCxl::GetCxlRespStatus(8), "SW DOE operate status:Invalid parameter");
    EXPECT_EQ(QvCxl::GetCxlRespStatus(0), "SW DOE operate status:Success");
    EXPECT_EQ(QvCxl::GetCxlRespStatus(12), "Invalid doe sw status code");
    mailbox.statuses.clear();

    // The busy bit never clears, so the wait for the mailbox to be free times out.
    mailbox.busy = true;
    EXPECT_EQ(cxl.GetSsid(*device, &result, &ssid), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_STREQ(result.text, "Cxl wait unbusy timeout");
}

// A response whose first 16-bit value is 1 is checked on its command and
// sub-command alone, and its status is reported by name; one that echoes the
// tag with a status fails the run itself.
TEST_F(CxlTest, AResponseWithFirstValueOneReportsItsStatus) {
    auto device = MakeDevice(R410Gpu());
    mailbox.payloads[{4, 0}] = Payload(16, {{12, 0x34}, {13, 0x12}});
    struct Case {
        const char* name;
        int firstValue;
        uint8_t status;
        int subCommandDelta;
        int want;
        const char* text;
    };
    const Case cases[] = {
        {"first value 1, status 8", 1, 8, 0, QV_SML_UNEXPECTED_FAILURE, "SW DOE operate status:Invalid parameter"},
        {"first value 1, status 12", 1, 12, 0, QV_SML_UNEXPECTED_FAILURE, "Invalid doe sw status code"},
        {"first value 1, status 0", 1, 0, 0, QV_SML_SUCCESS, "Success"},
        {"first value 1, another sub-command", 1, 8, 1, QV_SML_UNEXPECTED_FAILURE, "Cxl wait check header failed"},
        {"first value 2", 2, 0, 0, QV_SML_UNEXPECTED_FAILURE, "Cxl wait check header failed"},
        {"the tag echoed, status 8", -1, 8, 0, QV_SML_UNEXPECTED_FAILURE, "Cxl resp status failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox.firstValue = c.firstValue;
        mailbox.statuses[{4, 0}] = c.status;
        mailbox.echoSubCommandDelta = c.subCommandDelta;
        QvSmlCxlResult result{};
        QvSmlCxlSsid ssid{};
        EXPECT_EQ(cxl.GetSsid(*device, &result, &ssid), c.want);
        EXPECT_STREQ(result.text, c.text);
        // `ssid` is filled only on success.
        EXPECT_EQ(ssid.first, c.want == QV_SML_SUCCESS ? 0x1234u : 0u);
    }
}

TEST_F(CxlTest, AStuckMailboxTimesOutOnTheMonotonicClockAndClearsReady) {
    auto device = MakeDevice(R410Gpu());
    mailbox.payloads[{4, 0}] = Payload(16, {});
    // Run clears ready and never answers, so the wait has to run out.
    mailbox.stuck = true;
    mailbox.Write(Mailbox::c_status, 0x40000000);
    QvSmlCxlResult result{};
    QvSmlCxlSsid ssid{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cxl.GetSsid(*device, &result, &ssid), QV_SML_UNEXPECTED_FAILURE);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(result.text, "Cxl wait ready timeout");
    // The wait lasts at least the fixture's 20 ms limit, measured on steady_clock.
    EXPECT_GE(waited, std::chrono::microseconds(20'000));
    // The last access must be a write to the status register with the ready bit clear.
    const auto& [write, address, value] = mailbox.log.back();
    EXPECT_TRUE(write);
    EXPECT_EQ(address, Mailbox::c_status);
    EXPECT_EQ(value & Mailbox::c_ready, 0u);

    // The default timing gives each command its own ready limit. For example, 120 s for command
    // 12, 20 s for 32 and 1 s for 0.
    QvCxlTiming timing;
    EXPECT_EQ(timing.ReadyLimitUs(12), 120'000'000u);
    EXPECT_EQ(timing.ReadyLimitUs(19), 120'000'000u);
    EXPECT_EQ(timing.ReadyLimitUs(21), 120'000'000u);
    EXPECT_EQ(timing.ReadyLimitUs(32), 20'000'000u);
    EXPECT_EQ(timing.ReadyLimitUs(0), 1'000'000u);
    EXPECT_EQ(timing.pollPeriodUs, 10u);
}

TEST_F(CxlTest, DdrInformationFallsBackToSimplerQueries) {
    auto device = MakeDevice(R410Gpu());
    // Bytes 16 and 17 (0x80, 0x0c) give 3200 MT/s. Bytes 14 and 15 give the DIMM and rank counts.
    const std::map<unsigned, uint8_t> basic = {{12, 0x14}, {13, 8}, {14, 2}, {15, 1}, {16, 0x80}, {17, 0x0c}};
    std::map<unsigned, uint8_t> full = basic;
    // Bytes 26 and 27 (0x02, 0x01) give training major code 258, and byte 24 gives the minor code
    // 9. Byte 28 appears as "DEV cnt" only in the sub-command 2 row.
    full.insert({{20, 3}, {21, 0x1f}, {24, 9}, {26, 0x02}, {27, 0x01}, {28, 4}});
    struct Case {
        const char* name;
        std::vector<uint8_t> subCommands;  // those that answer
        uint8_t status;
        int firstValue;                    // -1: the request's tag echoed
        int want;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"sub-command 2", {2, 1, 0}, 0, -1, QV_SML_SUCCESS,
         "DIMM Type:DDR4 RDIMM;DIMM width:x8;DIMM cnt:2;Rank cnt:1;Speed:3200 MT/s;DEV cnt:4;DDR training step:3;"
         "Scrub timeout:1;DDR train status:0xf;Training major code:258;Training minor code:9",
         "keep"},
        {"sub-command 1", {1, 0}, 0, -1, QV_SML_SUCCESS,
         "DIMM Type:DDR4 RDIMM;DIMM width:x8;DIMM cnt:2;Rank cnt:1;Speed:3200 MT/s;DDR training step:3;"
         "Scrub timeout:1;DDR train status:0xf;Training major code:258;Training minor code:9",
         "keep"},
        {"only sub-command 0", {0}, 0, -1, QV_SML_SUCCESS,
         "DIMM Type:DDR4 RDIMM;DIMM width:x8;DIMM cnt:2;Rank cnt:1;Speed:3200 MT/s;", "keep"},
        {"none", {}, 0, -1, QV_SML_UNEXPECTED_FAILURE, "", "get ddr info failed"},
        // A status on an answer that echoes the tag fails the run itself.
        {"a status on an answer echoing the tag", {0}, 6, -1, QV_SML_UNEXPECTED_FAILURE, "", "get ddr info failed"},
        // An answer whose first value is 1 passes with its status, which is named.
        {"not trained", {2, 1, 0}, 6, 1, QV_SML_UNEXPECTED_FAILURE, "", "DDR hasn't been trained"},
        {"no SPD", {2, 1, 0}, 3, 1, QV_SML_UNEXPECTED_FAILURE, "", "No spd detection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox.payloads.clear();
        mailbox.statuses.clear();
        mailbox.firstValue = c.firstValue;
        for (uint8_t sub : c.subCommands) {
            // Sub-commands 2, 1 and 0 answer with 32, 28 and 20 bytes in that order. Only the
            // first two carry the training fields.
            mailbox.payloads[{2, sub}] = Payload(sub == 2 ? 32 : sub == 1 ? 28 : 20, sub == 0 ? basic : full);
            mailbox.statuses[{2, sub}] = c.status;
        }
        QvSmlCxlResult result{};
        std::strcpy(result.text, "keep");
        QvSmlCxlDdrInfo ddr{};
        EXPECT_EQ(cxl.GetDdrInfo(*device, &result, &ddr), c.want);
        EXPECT_STREQ(ddr.text, c.text);
        // On success the result text stays "keep", so GetDdrInfo writes it only when it fails.
        EXPECT_STREQ(result.text, c.result);
    }
}

TEST_F(CxlTest, QueriesOfOneDeviceFromTwoThreadsNeverInterleave) {
    auto device = MakeDevice(R410Gpu());
    mailbox.payloads[{4, 0}] = Payload(16, {{12, 0x22}, {14, 0x33}});
    mailbox.payloads[{0x11, 0}] = Payload(16, {{12, 0x44}});
    // The fake yields between accesses so that the two threads interleave.
    mailbox.slow = true;
    std::atomic<int> failures{0};
    auto ssids = [&] {
        for (int i = 0; i < 100; ++i) {
            QvSmlCxlResult result{};
            QvSmlCxlSsid ssid{};
            // Each call must get back its own command's answer. That only works if the whole
            // request, trigger and response run on the device's mailbox cannot be split by the
            // other thread's query.
            if (cxl.GetSsid(*device, &result, &ssid) != QV_SML_SUCCESS || ssid.first != 0x22 || ssid.second != 0x33)
                ++failures;
        }
    };
    auto ltssm = [&] {
        for (int i = 0; i < 100; ++i) {
            QvSmlCxlResult result{};
            QvSmlCxlLtssmInfo info{};
            if (cxl.GetLtssmInfo(*device, &result, &info) != QV_SML_SUCCESS || info.second != 0x44) ++failures;
        }
    };
    std::thread first(ssids), second(ltssm);
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace qvsml

namespace qvsml {
namespace {

// The register files of die 0 themselves: the lines written, and 4 for a file
// that does not open.
TEST_F(CxlTest, RegisterFilesOfDieZero) {
    auto device = MakeDevice(R410Gpu());
    // Creates both register files empty.
    host.File(SmiFile(0, "writeqvmesmbus"), "").File(SmiFile(0, "readqvmesmbus"), "");
    auto registers = MakeCxlFileRegisters(*device);
    ASSERT_EQ(registers->Write(0x21000014, 0x1B00), QV_SML_SUCCESS);
    // A write is one line: the address, then the value, both in lowercase hex.
    EXPECT_EQ(host.Read(SmiFile(0, "writeqvmesmbus")), "0x21000014 0x1b00\n");
    // A plain file reads back the address written to it.
    uint32_t value = 0;
    ASSERT_EQ(registers->Read(0x21000010, value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 0x21000010u);

    // Directories in place of the files make each write and read fail.
    host.Remove(SmiFile(0, "writeqvmesmbus")).Dir(SmiFile(0, "writeqvmesmbus"));
    host.Remove(SmiFile(0, "readqvmesmbus")).Dir(SmiFile(0, "readqvmesmbus"));
    EXPECT_EQ(registers->Write(0x21000014, 1), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(registers->Read(0x21000010, value), QV_SML_SYSFS_ERROR);
    // A default-built QvCxl uses these die 0 files, so a query fails as a file error before any
    // mailbox status is known.
    QvCxl files;
    QvSmlCxlResult result{};
    QvSmlCxlSsid ssid{};
    EXPECT_EQ(files.GetSsid(*device, &result, &ssid), QV_SML_SYSFS_ERROR);
    EXPECT_STREQ(result.text, "Success") << "no mailbox failure, a file failure";
}

}  // namespace
}  // namespace qvsml
