/*
 * Tests the link service on fake GPUs whose driver files feed line-based text to each getter and
 * record fetches and writes. Per-die getters fill the caller's array up to its room and set count
 * to what the die has. On die 1, the bandwidth and info getters add an upstream entry read from a
 * separate file. The device-wide AER, port-state and info getters merge the first three ports of
 * each die with die 1's entry 7 into seven slots. GetQvlkPortValue parses "portN: value" lines and
 * throws QvSmlReturn codes, and virtual and physical functions are refused before any driver
 * access.
 */
#include "sml/services/selvo_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace qvsml {
namespace {

using qvtest::QvTestGpu;

// A two-die device with device id 0x4100 and ISA 15.22.
QvTestGpu P190Gpu(unsigned dies = 2) { return {.dies = dies, .deviceId = 0x4100, .isaMajor = 15, .isaMinor = 22}; }
QvTestGpu R310Gpu(unsigned dies = 1) { return {.dies = dies}; }

// n ports of two "label: value" lines each; port p has the values 10p+1, 10p+2.
std::string PortPairs(unsigned n, const char* format = "%d") {
    // format lets a caller render the numbers differently; with the default "%d", PortPairs(2)
    // gives rx: 1, tx: 2, rx: 11, tx: 12.
    std::string text;
    char value[32];
    for (unsigned p = 0; p < n; ++p) {
        for (int k = 1; k <= 2; ++k) {
            std::snprintf(value, sizeof value, format, static_cast<int>(10 * p) + k);
            text += std::string(k == 1 ? "rx: " : "tx: ") + value + "\n";
        }
    }
    return text;
}

class SelvoLinkTest : public qvtest::QvTelemetryTest {
protected:
    QvSelvoLink link;
};

TEST_F(SelvoLinkTest, BandwidthOfADieKeepsTheCallersCount) {
    struct Case {
        const char* name;
        unsigned die;
        QvSmlSelvoLinkType type;
        std::string text;
        unsigned room;
        int want;
        unsigned wantCount;
        unsigned filled;  // entries checked against PortPairs
    };
    // count comes back as the number of ports found even when the room is smaller (five ports,
    // room three), while only the room is filled. Parse failures and empty text leave count at the
    // room. On die 1 the upstream entry follows the die's own ports, so two ports give count 3.
    const Case cases[] = {
        {"two ports", 0, QV_SML_SELVO_LINK_TYPE_I, PortPairs(2), 7, QV_SML_SUCCESS, 2, 2},
        {"five ports, room three", 0, QV_SML_SELVO_LINK_TYPE_I, PortPairs(5), 3, QV_SML_INPUT_TOO_SMALL, 5, 3},
        {"second set", 0, QV_SML_SELVO_LINK_TYPE_T, PortPairs(1), 7, QV_SML_SUCCESS, 1, 1},
        {"a missing second line", 0, QV_SML_SELVO_LINK_TYPE_I, "rx: 1\n", 7, QV_SML_SYSFS_ERROR, 7, 0},
        {"not a number", 0, QV_SML_SELVO_LINK_TYPE_I, "rx: many\ntx: 2\n", 7, QV_SML_SYSFS_ERROR, 7, 0},
        {"empty text", 0, QV_SML_SELVO_LINK_TYPE_I, "", 7, QV_SML_NOT_SUPPORTED, 7, 0},
        // Die 1 appends its upstream port after its own.
        {"die 1 upstream, first set", 1, QV_SML_SELVO_LINK_TYPE_I, PortPairs(2), 7, QV_SML_SUCCESS, 3, 2},
        {"die 1 upstream, second set", 1, QV_SML_SELVO_LINK_TYPE_T, PortPairs(2), 7, QV_SML_SUCCESS, 3, 2},
        {"die 1 without room for the upstream port", 1, QV_SML_SELVO_LINK_TYPE_I, PortPairs(2), 2,
         QV_SML_INPUT_TOO_SMALL, 3, 2},
    };
    auto device = MakeDevice(R310Gpu(2));
    // The first link set takes die 1's upstream pair from this two-line file, and the second set
    // from the six-line file below, whose last pair 70, 80 is used.
    driver->SetFile(1, SELVO_SMI_SHOWPHUBIBANDWIDTH, "in: 7\nout: 8\n");
    driver->SetFile(1, SELVO_SMI_SHOWUPSTREAMBANDWIDTH, "a: 1\nb: 2\nc: 3\nd: 4\ne: 70\nf: 80\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(c.die, c.type == QV_SML_SELVO_LINK_TYPE_I ? SELVO_SMI_SHOWSELVOLKIBANDWIDTH
                                                                  : SELVO_SMI_SHOWSELVOLKTBANDWIDTH,
                        c.text);
        // -5 marks entries the call did not write.
        std::vector<QvSmlSelvoLinkBandwidth> ports(8, QvSmlSelvoLinkBandwidth{-5, -5});
        unsigned count = c.room;
        EXPECT_EQ(link.GetDieSelvoLinkBandwidth(*device, c.die, c.type, &count, ports.data()), c.want);
        EXPECT_EQ(count, c.wantCount);
        for (unsigned p = 0; p < c.filled; ++p) {
            EXPECT_EQ(ports[p].first, static_cast<int>(10 * p + 1));
            EXPECT_EQ(ports[p].second, static_cast<int>(10 * p + 2));
        }
        if (c.die == 1 && c.want == QV_SML_SUCCESS) {
            const int scale = c.type == QV_SML_SELVO_LINK_TYPE_I ? 1 : 10;  // the last pair of six lines decides
            EXPECT_EQ(ports[c.filled].first, 7 * scale);
            EXPECT_EQ(ports[c.filled].second, 8 * scale);
        }
        EXPECT_EQ(ports[c.room < 8 ? c.room : 7].first, -5) << "nothing beyond the room";
    }
}

TEST_F(SelvoLinkTest, TrafficCountersAreHexadecimalAndAerCountersDecimal) {
    auto device = MakeDevice(R310Gpu());
    struct Case {
        const char* name;
        const char* traffic;
        const char* aer;
        int wantTraffic;
        int wantAer;
    };
    // Traffic values parse as hexadecimal with or without 0x, so ff is 255 and 0x1ffffffff needs
    // 64 bits; AER values parse as decimal. A one-line traffic file is an error, an AER value of
    // "not support" means NOT_SUPPORTED, and empty text makes both calls unsupported.
    const Case cases[] = {
        {"values", "rx: 0x1ffffffff\ntx: ff\n", "ce: 12\nue: 3\n", QV_SML_SUCCESS, QV_SML_SUCCESS},
        {"not converting", "rx: zz\ntx: 1\n", "ce: x\nue: 3\n", QV_SML_SYSFS_ERROR, QV_SML_SYSFS_ERROR},
        {"not supported", "rx: 1\n", "ce: not support\nue: 1\n", QV_SML_SYSFS_ERROR, QV_SML_NOT_SUPPORTED},
        {"empty", "", "", QV_SML_NOT_SUPPORTED, QV_SML_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_SELVOLKT_TRAFFIC_STAT, c.traffic);
        driver->SetFile(0, SELVO_SMI_SHOWSELVOLKAER, c.aer);
        QvSmlSelvoLinkTrafficStat traffic[7] = {};
        QvSmlSelvoLinkAer aer[7] = {};
        unsigned trafficCount = 7, aerCount = 7;
        EXPECT_EQ(link.GetSelvoLinkTrafficStat(*device, QV_SML_SELVO_LINK_TYPE_T, &trafficCount, traffic),
                  c.wantTraffic);
        EXPECT_EQ(link.GetSelvoLinkAer(*device, &aerCount, aer), c.wantAer);
        if (c.wantTraffic == QV_SML_SUCCESS) {
            EXPECT_EQ(trafficCount, 1u);
            EXPECT_EQ(traffic[0].first, 0x1ffffffffLL);
            EXPECT_EQ(traffic[0].second, 0xffLL);
            EXPECT_EQ(aer[0].first, 12);
            EXPECT_EQ(aer[0].second, 3);
        }
    }
}

TEST_F(SelvoLinkTest, VirtualAndPhysicalFunctionsAreRefused) {
    // Both modes get code 3 from every getter and setter without a single fetch or logged access;
    // the info call refuses a PF even on this one-die device.
    for (auto mode : {QV_SML_VIRTUALIZATION_VF, QV_SML_VIRTUALIZATION_PF}) {
        QvTestGpu gpu = R310Gpu();
        gpu.mode = mode;
        auto device = MakeDevice(gpu);
        QvSmlSelvoLinkBandwidth bandwidth[8];
        QvSmlSelvoLinkTrafficStat traffic[8];
        QvSmlSelvoLinkAer aer[8];
        QvSmlQvlkPortState states[8];
        QvSmlSingleQvlkInfo info[8];
        unsigned n = 8;
        EXPECT_EQ(link.GetDieSelvoLinkBandwidth(*device, 0, QV_SML_SELVO_LINK_TYPE_I, &n, bandwidth), 3);
        EXPECT_EQ(link.GetDieSelvoLinkTrafficStat(*device, 0, QV_SML_SELVO_LINK_TYPE_I, &n, traffic), 3);
        EXPECT_EQ(link.GetDieSelvoLinkAer(*device, 0, &n, aer), 3);
        EXPECT_EQ(link.GetDieSelvoLinkPortState(*device, 0, states, &n), 3);
        EXPECT_EQ(link.SetDieSelvoLinkState(*device, 0, 1), 3);
        EXPECT_EQ(link.GetDieSelvoLinkInfo(*device, 0, info, &n), 3);  // a PF of a one-die device too
        EXPECT_TRUE(driver->fetches.empty());
        EXPECT_TRUE(driver->log.empty());
    }
}

TEST_F(SelvoLinkTest, MergedViewOfTwoDiesNeedsRoomForSeven) {
    auto device = MakeDevice(R310Gpu(2));
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKAER, PortPairs(7));
    driver->SetFile(1, SELVO_SMI_SHOWSELVOLKAER, PortPairs(8));
    QvSmlSelvoLinkAer ports[8];
    std::memset(ports, 0x5a, sizeof ports);
    unsigned count = 6;
    // Seven merged slots are needed. With six, the call reports 7 and returns before reading
    // either die, so the 0x5a fill survives.
    EXPECT_EQ(link.GetSelvoLinkAer(*device, &count, ports), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 7u);
    EXPECT_TRUE(driver->fetches.empty()) << "nothing read, nothing written";
    EXPECT_EQ(ports[0].first, 0x5a5a5a5a);

    count = 7;
    // Die 0 contributes only three of its seven ports, and die 1's pair at index 7 (value 71)
    // fills slot 6.
    ASSERT_EQ(link.GetSelvoLinkAer(*device, &count, ports), QV_SML_SUCCESS);
    EXPECT_EQ(count, 7u);
    const int firsts[7] = {1, 11, 21, 1, 11, 21, 71};  // die 0's ports 1-3, die 1's ports 1-3, die 1's entry 7
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(ports[i].first, firsts[i]) << i;
    EXPECT_EQ(ports[7].first, 0x5a5a5a5a);

    // Die 1 with eight ports and its upstream port needs nine entries.
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKIBANDWIDTH, PortPairs(3));
    driver->SetFile(1, SELVO_SMI_SHOWSELVOLKIBANDWIDTH, PortPairs(8));
    driver->SetFile(1, SELVO_SMI_SHOWPHUBIBANDWIDTH, "in: 7\nout: 8\n");
    QvSmlSelvoLinkBandwidth bandwidth[7];
    count = 7;
    // Die 1's eight ports plus its upstream entry need nine slots, more than the seven given.
    EXPECT_EQ(link.GetSelvoLinkBandwidth(*device, QV_SML_SELVO_LINK_TYPE_I, &count, bandwidth),
              QV_SML_INPUT_TOO_SMALL);
}

TEST_F(SelvoLinkTest, PortLinesNameTheirPortWithOneDigit) {
    struct Case {
        const char* text;
        int want;
        float speeds[3];
    };
    // The digit after "port" picks slot digit - 1, and "header" and "port2 speed" leave every slot
    // 0. Port 0, or a port past the room, throws UNEXPECTED_FAILURE; a non-digit or nothing after
    // "port" throws SYSFS_ERROR.
    const Case cases[] = {
        {"port1: 32.0\nport3: 16.5\n", QV_SML_SUCCESS, {32.0f, 0.0f, 16.5f}},  // port 2 unreported keeps 0
        {"header\nport2 speed: fast\n", QV_SML_SUCCESS, {0.0f, 0.0f, 0.0f}},
        {"port0: 1\n", QV_SML_UNEXPECTED_FAILURE, {}},
        {"port4: 1\n", QV_SML_UNEXPECTED_FAILURE, {}},  // beyond the room
        {"portA: 1\n", QV_SML_SYSFS_ERROR, {}},
        {"port", QV_SML_SYSFS_ERROR, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float speeds[3] = {};
        int rc = QV_SML_SUCCESS;
        try {
            // Parse errors arrive as thrown QvSmlReturn values, not as a return code.
            QvSelvoLink::GetQvlkPortValue(c.text, speeds, 3);
        } catch (QvSmlReturn error) {
            rc = error;
        }
        EXPECT_EQ(rc, c.want);
        if (c.want == QV_SML_SUCCESS) {
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(speeds[i], c.speeds[i]);
        }
    }
    unsigned widths[2] = {9, 9};
    // The element type picks the conversion: unsigned slots truncate 16.9 to 16 and wrap -1 to
    // 0xFFFFFFFF.
    QvSelvoLink::GetQvlkPortValue("port1: 16.9\nport2: -1\n", widths, 2);
    EXPECT_EQ(widths[0], 16u);  // truncated toward zero
    EXPECT_EQ(widths[1], 0xFFFFFFFFu);  // a negative figure wraps, as it always has
}

TEST_F(SelvoLinkTest, IntegerPortValuesBeyondTheirRangeStopAtItsEnds) {
    // Values past the slot type's range stop at its ends. Unsigned takes 0xFFFFFFFF for 1.2e20 and
    // 0 for -1.2e20; int takes its max and min. nan gives 0 for both, and 3e9 fits unsigned but
    // becomes INT_MAX for int.
    const char* text = "port1: 1.2e20\nport2: -1.2e20\nport3: nan\nport4: 3e9\n";
    unsigned widths[4] = {9, 9, 9, 9};
    QvSelvoLink::GetQvlkPortValue(text, widths, 4);
    EXPECT_EQ(widths[0], 0xFFFFFFFFu);
    EXPECT_EQ(widths[1], 0u);  // as far below as a 64-bit figure goes, wrapped
    EXPECT_EQ(widths[2], 0u);
    EXPECT_EQ(widths[3], 3000000000u);
    int signedValues[4] = {9, 9, 9, 9};
    QvSelvoLink::GetQvlkPortValue(text, signedValues, 4);
    EXPECT_EQ(signedValues[0], std::numeric_limits<int>::max());
    EXPECT_EQ(signedValues[1], std::numeric_limits<int>::min());
    EXPECT_EQ(signedValues[2], 0);
    EXPECT_EQ(signedValues[3], std::numeric_limits<int>::max());
}

TEST_F(SelvoLinkTest, LinkInfoOfADie) {
    // The device has two dies, so die 1 gets an upstream entry from the PCIe link speed and width
    // files.
    auto device = MakeDevice(P190Gpu());
    driver->SetFile(1, SELVO_SMI_SHOWSELVOLKSPEED, "port1: 25.0\nport2: 25.0\nport3: 50.0\n");
    driver->SetFile(1, SELVO_SMI_SHOWSELVOLKWIDTH, "port1: 4\nport3: 8\n");
    driver->SetFile(1, SELVO_SMI_PCICURRENTLINKSPEED, "  32.0 GT/s PCIe\n");
    driver->SetFile(1, SELVO_SMI_PCICURRENTLINKWIDTH, "16\n");

    QvSmlSingleQvlkInfo ports[8];
    for (auto& p : ports) p = {-1.0f, 99};
    unsigned count = 2;
    // Three ports need count 3; room 2 reports that and writes no entry.
    EXPECT_EQ(link.GetDieSelvoLinkInfo(*device, 1, ports, &count), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(ports[0].speed, -1.0f) << "nothing written into a short room";

    // A three-port die with room three: the upstream entry 7 lies outside the room.
    count = 3;
    // With room 3 the upstream slot 7 lies outside, so the PCIe speed file is never fetched. Port
    // 2, absent from the width file, gets width 0.
    ASSERT_EQ(link.GetDieSelvoLinkInfo(*device, 1, ports, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(ports[2].speed, 50.0f);
    EXPECT_EQ(ports[1].width, 0u);
    EXPECT_EQ(ports[7].width, 99u);
    EXPECT_EQ(driver->FetchCount(1, SELVO_SMI_PCICURRENTLINKSPEED), 0u);

    // With room for it, die 1's upstream link is entry 7.
    count = 8;
    // count still reports the three ports, while slot 7 takes the upstream link: the leading
    // spaces and the GT/s suffix fall away to give 32.0, with width 16.
    ASSERT_EQ(link.GetDieSelvoLinkInfo(*device, 1, ports, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(ports[7].speed, 32.0f);
    EXPECT_EQ(ports[7].width, 16u);

    // The merged view of the two dies: entry 6 is the upstream link.
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKSPEED, "port1: 12.5\n");
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKWIDTH, "port1: 2\n");
    QvSmlSelvoLinkInfo info{};
    // Slots 0-2 are die 0's ports, slots 3-5 are die 1's, and slot 6 is the upstream link.
    ASSERT_EQ(link.GetSelvoLinkInfo(*device, &info), QV_SML_SUCCESS);
    const float speeds[7] = {12.5f, 0.0f, 0.0f, 25.0f, 25.0f, 50.0f, 32.0f};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(info.speed[i], speeds[i]) << i;
    EXPECT_EQ(info.width[6], 16u);

    driver->SetFile(1, SELVO_SMI_PCICURRENTLINKSPEED, "fast\n");
    count = 7;
    // An upstream speed that is not a number fails the whole call.
    EXPECT_EQ(link.GetQvlkInfo(*device, &count, ports), QV_SML_SYSFS_ERROR);
}

TEST_F(SelvoLinkTest, LinkInfoOfAOneDieDeviceFillsItsPortCount) {
    // A one-die device maps port7 to slot 6 and writes every slot, so unreported widths become 0
    // over the 0x5a fill.
    auto device = MakeDevice(R310Gpu());
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKSPEED, "port7: 8.0\n");
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKWIDTH, "port7: 4\n");
    QvSmlSelvoLinkInfo info;
    std::memset(&info, 0x5a, sizeof info);
    ASSERT_EQ(link.GetSelvoLinkInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_FLOAT_EQ(info.speed[6], 8.0f);
    EXPECT_EQ(info.width[6], 4u);
    EXPECT_EQ(info.width[0], 0u);
}

TEST_F(SelvoLinkTest, PortStatesAboveFourOrUnreportedAreUnknown) {
    auto device = MakeDevice(R310Gpu(2));
    driver->SetFile(0, SELVO_SMI_SHOWSELVOLKSTATUS, "port1: 2\nport2: 9\nport3: -1\n");
    driver->SetFile(1, SELVO_SMI_SHOWSELVOLKSTATUS, "port1: 4\nport8: 1\n");
    QvSmlQvlkPortState states[12];
    unsigned count = 7;
    ASSERT_EQ(link.GetDieSelvoLinkPortState(*device, 0, states, &count), QV_SML_SUCCESS);
    // Values above 4, negative values and unreported ports all become 5.
    const int want[7] = {2, 5, 5, 5, 5, 5, 5};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(states[i].state, want[i]) << i;

    count = 7;
    // port8 on die 1 needs room 8, which is reported through count.
    EXPECT_EQ(link.GetDieSelvoLinkPortState(*device, 1, states, &count), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 8u);

    count = 12;  // a room larger than the port lines can name
    // Slots past the highest named port are still written, with 5.
    ASSERT_EQ(link.GetDieSelvoLinkPortState(*device, 1, states, &count), QV_SML_SUCCESS);
    EXPECT_EQ(states[7].state, 1);
    EXPECT_EQ(states[11].state, 5);

    count = 7;
    ASSERT_EQ(link.GetSelvoLinkPortState(*device, states, &count), QV_SML_SUCCESS);
    // Die 0's first three ports, then die 1's first three, then die 1's port 8 in slot 6.
    const int merged[7] = {2, 5, 5, 4, 5, 5, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(states[i].state, merged[i]) << i;
}

TEST_F(SelvoLinkTest, LinkControlState) {
    auto device = MakeDevice(R310Gpu(2));
    struct Case {
        const char* text;
        unsigned length;
        int want;
        unsigned wantState;
        unsigned wantLength;
        const char* wantText;
    };
    // The control file holds a number, then a text line. length is the room on the way in and the
    // text size with its terminator on the way out, so "ok" needs 3; a short room fails yet still
    // stores the state. A missing text line, a non-number or a value too large for 32 bits fails
    // before the state is set; empty text is unsupported.
    const Case cases[] = {
        {"1\nok\n", 2, QV_SML_INPUT_TOO_SMALL, 1, 3, "?"},
        {"1\nok\n", 3, QV_SML_SUCCESS, 1, 3, "ok"},
        {"7\n", 8, QV_SML_SYSFS_ERROR, 99, 8, "?"},
        {"x\nok\n", 8, QV_SML_SYSFS_ERROR, 99, 8, "?"},
        {"99999999999\nok\n", 8, QV_SML_SYSFS_ERROR, 99, 8, "?"},
        {"", 8, QV_SML_NOT_SUPPORTED, 99, 8, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_SELVOLINK_CTRL, c.text);
        QvSmlSelvoLinkState state{99};
        char text[8] = "?";
        unsigned length = c.length;
        EXPECT_EQ(link.GetDieSelvoLinkState(*device, 0, &state, text, &length), c.want);
        EXPECT_EQ(state.state, c.wantState);
        EXPECT_EQ(length, c.wantLength);
        EXPECT_STREQ(text, c.wantText);
    }
    // The device's state: the first die that reports one.
    driver->SetFile(0, SELVO_SMI_SELVOLINK_CTRL, "0\nidle\n");
    driver->SetFile(1, SELVO_SMI_SELVOLINK_CTRL, "2\ntraining\n");
    QvSmlSelvoLinkState state{};
    char text[16] = {};
    unsigned length = sizeof text;
    ASSERT_EQ(link.GetSelvoLinkState(*device, &state, text, &length), QV_SML_SUCCESS);
    EXPECT_EQ(state.state, 2u);
    EXPECT_STREQ(text, "training");
}

TEST_F(SelvoLinkTest, SettingTheStateWritesEveryDie) {
    auto device = MakeDevice(R310Gpu(2));
    driver->SetFile(0, SELVO_SMI_SELVOLINK_CTRL, "");
    driver->SetFile(1, SELVO_SMI_SELVOLINK_CTRL, "");
    // The value is written as decimal text, and 4000000000 shows it is not cut to a signed int.
    EXPECT_EQ(link.SetSelvoLinkState(*device, 4000000000u), QV_SML_SUCCESS);
    EXPECT_EQ(driver->written[qvtest::QvFakeDriverDataHandler::MakeKey(0, SELVO_SMI_SELVOLINK_CTRL)], "4000000000");
    EXPECT_EQ(driver->written[qvtest::QvFakeDriverDataHandler::MakeKey(1, SELVO_SMI_SELVOLINK_CTRL)], "4000000000");
    driver->setResults[qvtest::QvFakeDriverDataHandler::MakeKey(0, SELVO_SMI_SELVOLINK_CTRL)] = QV_SML_SYSFS_WRITE_ERROR;
    // A write failure on die 0 is returned, but die 1 is still written with the new value.
    EXPECT_EQ(link.SetSelvoLinkState(*device, 1), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->written[qvtest::QvFakeDriverDataHandler::MakeKey(1, SELVO_SMI_SELVOLINK_CTRL)], "1") << "die 1 is still set";
}

TEST_F(SelvoLinkTest, TopologyValuesFromTheDiesFile) {
    struct Case {
        const char* text;  // nullptr: no file
        QvSmlDeviceBrand brand;
        int want;
    };
    // QVR and QVW brands are served and QVP is not. Every line needs a colon, and a missing die_id
    // line fails. "not support" means unsupported, and a missing file is a sysfs error.
    const Case cases[] = {
        {"topology kind: 4\nposition: 1\ndie_id: 1\n", QV_SML_BRAND_QVR, QV_SML_SUCCESS},
        {"topology kind: 4\nposition: 1\ndie_id: 1\n", QV_SML_BRAND_QVW, QV_SML_SUCCESS},
        {"topology kind: 4\nposition: 1\ndie_id: 1\n", QV_SML_BRAND_QVP, QV_SML_NOT_SUPPORTED},
        {"topology kind: 4\nposition 1\ndie_id: 1\n", QV_SML_BRAND_QVR, QV_SML_SYSFS_ERROR},
        {"topology kind: 4\nposition: 1\n", QV_SML_BRAND_QVR, QV_SML_SYSFS_ERROR},
        {"topology kind: not support\n", QV_SML_BRAND_QVR, QV_SML_NOT_SUPPORTED},
        {nullptr, QV_SML_BRAND_QVR, QV_SML_SYSFS_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        QvTestGpu gpu = R310Gpu();
        gpu.brand = c.brand;
        auto device = MakeDevice(gpu);
        // The file is removed first so that a case without text cannot find one left by an earlier
        // case.
        host.Remove(SmiFile(0, "showtopology"));
        if (c.text) host.File(SmiFile(0, "showtopology"), c.text);
        QvSmlSelvoLinkTopo topo{};
        EXPECT_EQ(link.GetSelvoLinkTopo(*device, &topo), c.want);
        if (c.want == QV_SML_SUCCESS) {
            EXPECT_EQ(topo.topologyKind, 4u);
            EXPECT_EQ(topo.position, 1u);
            // third carries the die_id line's value.
            EXPECT_EQ(topo.third, 1u);
        }
    }
    auto device = MakeDevice(R310Gpu());
    host.Remove(SmiFile(0, "showtopology")).ReadError(SmiFile(0, "showtopology"));
    QvSmlSelvoLinkTopo topo{};
    EXPECT_EQ(link.GetSelvoLinkTopo(*device, &topo), QV_SML_SYSFS_ERROR) << "a read that fails";
}

}  // namespace
}  // namespace qvsml
