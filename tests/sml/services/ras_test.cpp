// The RAS service: the v1 and status parsers (known blocks, upper-casing, the
// record's 128-entry room), the v2 groups, the v3 lists and their room, the
// virtual-function refusals and the injection file.

#include "sml/services/ras.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;

// Fixture for the RAS readers; the base supplies devices, the fake driver's files and fetch log,
// and the fake host for the injection files.
class RasTest : public qvtest::QvTelemetryTest {
protected:
    QvRas service;
};

// A block and its two counts as one value; the defaulted operator== compares member by member, so
// whole vectors of entries compare in one EXPECT_EQ.
struct V1Entry {
    QvSmlRasIp ip;
    int first, second;
    bool operator==(const V1Entry&) const = default;
};

// Copies the first data.count entries of a v1 record into comparable values.
std::vector<V1Entry> Entries(const QvSmlRasErrorData& data) {
    std::vector<V1Entry> entries;
    for (int i = 0; i < data.count; ++i)
        entries.push_back({data.entries[i].ip, data.entries[i].firstCount, data.entries[i].secondCount});
    return entries;
}

// The first line is a header and is skipped. Each later line needs a name and two signed counts,
// and the name is matched to a known block regardless of case. Unknown names such as GPU or MC0
// are skipped, and so is a line with one number. If no known entry remains, the result is
// SYSFS_ERROR with count 0. 2147483648 is one past the int maximum of 2147483647, so it fails.
TEST_F(RasTest, CountTextListsKnownBlocksByUpperCaseName) {
    struct Case {
        const char* name;
        const char* text;
        int want;
        std::vector<V1Entry> wantEntries;
    };
    const Case cases[] = {
        {"two blocks", "ip ce ue\nMC 1 2\nPCIE 3 4\n", 0, {{QV_SML_RAS_IP_MC, 1, 2}, {QV_SML_RAS_IP_PCIE, 3, 4}}},
        {"lower case name", "hdr\nmc 5 6\nEthSc 7 8\n", 0, {{QV_SML_RAS_IP_MC, 5, 6}, {QV_SML_RAS_IP_ETHSC, 7, 8}}},
        {"signed counts, tabs", "hdr\nVPUD7\t-1\t+2\n", 0, {{QV_SML_RAS_IP_VPUD7, -1, 2}}},
        {"unknown names ignored", "hdr\nGPU 1 1\nDMA4 9 9\nMC0 1 1\n", 0, {{QV_SML_RAS_IP_DMA4, 9, 9}}},
        {"line with one number not counted", "hdr\nMC 1\nHAG 2 3\n", 0, {{QV_SML_RAS_IP_HAG, 2, 3}}},
        {"only unknown names", "hdr\nGPU 1 1\nfoo 2 2\n", QV_SML_SYSFS_ERROR, {}},
        {"header only", "MC 1 2\n", QV_SML_SYSFS_ERROR, {}},
        {"no header", "", QV_SML_SYSFS_ERROR, {}},
        {"number too large", "hdr\nMC 2147483648 1\n", QV_SML_SYSFS_ERROR, {}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_RASSHOWCOUNT, c.text);
        QvSmlRasErrorData data;
        // Filling every byte with 0x5A makes any field the service does not write read back as
        // 0x5A5A5A5A.
        std::memset(&data, 0x5A, sizeof data);
        EXPECT_EQ(service.GetRasErrorData(*device, &data), c.want);
        EXPECT_EQ(data.count, static_cast<int>(c.wantEntries.size()));
        EXPECT_EQ(Entries(data), c.wantEntries);
        EXPECT_EQ(data.entries[0].reserved, 0x5A5A5A5Au);  // not the service's to write
    }
}

// The value is decimal and the register word is hexadecimal, with or without 0x. 80000000 fits in
// 32 bits and keeps its bits in the int status. 100000000 has nine hex digits and fails, and so
// does a negative value. A failing read leaves count 0.
TEST_F(RasTest, StatusTextReadsADecimalAndARegisterValue) {
    struct Case {
        const char* text;
        int want;
        int wantCount;
        unsigned wantValue;
        int wantStatus;
    };
    const Case cases[] = {
        {"hdr\nMC 12 0x1f\n", 0, 1, 12, 0x1f},
        {"hdr\nmc 12 ff\n", 0, 1, 12, 0xff},
        {"hdr\nMC 1 80000000\n", 0, 1, 1, static_cast<int>(0x80000000u)},
        {"hdr\nMC 1 zz\n", QV_SML_SYSFS_ERROR, 0, 0, 0},
        {"hdr\nMC -1 1\n", QV_SML_SYSFS_ERROR, 0, 0, 0},
        {"hdr\nMC 1 100000000\n", QV_SML_SYSFS_ERROR, 0, 0, 0},
    };
    // Two dies, so the die-level call can be shown to read die 1's file.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(1, SELVO_SMI_RASSHOWSTATUS, c.text);
        QvSmlRasStatusData data{};
        EXPECT_EQ(service.GetDieRasStatusData(*device, 1, &data), c.want);
        ASSERT_EQ(data.count, c.wantCount);
        if (c.wantCount == 1) {
            EXPECT_EQ(data.entries[0].ip, QV_SML_RAS_IP_MC);
            EXPECT_EQ(data.entries[0].value, c.wantValue);
            EXPECT_EQ(data.entries[0].status, c.wantStatus);
        }
    }
}

// 130 lines are offered to records that hold 128 entries. Both readers stop at 128, with entry 127
// holding the line numbered 127, and the guard bytes placed after the status record must keep
// 0x77.
TEST_F(RasTest, RecordsStopAtTheirRoomOf128) {
    std::string text = "hdr\n";
    for (int i = 0; i < 130; ++i) text += "MC " + std::to_string(i) + " 1\n";
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_RASSHOWCOUNT, text);
    std::string status = "hdr\n";
    for (int i = 0; i < 130; ++i) status += "PCIE " + std::to_string(i) + " 1\n";
    driver->SetFile(0, SELVO_SMI_RASSHOWSTATUS, status);

    // after[] sits directly behind the status record, so a write past its end would change those
    // bytes.
    struct Guarded {
        QvSmlRasErrorData data;
        QvSmlRasStatusData status;
        unsigned char after[64];
    } out;
    std::memset(&out, 0x77, sizeof out);
    ASSERT_EQ(service.GetRasErrorData(*device, &out.data), QV_SML_SUCCESS);
    EXPECT_EQ(out.data.count, 128);
    EXPECT_EQ(out.data.entries[127].firstCount, 127);
    ASSERT_EQ(service.GetRasStatusData(*device, &out.status), QV_SML_SUCCESS);
    EXPECT_EQ(out.status.count, 128);
    EXPECT_EQ(out.status.entries[127].value, 127u);
    for (unsigned char byte : out.after) EXPECT_EQ(byte, 0x77);
}

// v2 adds up the counts of the blocks in each group, so VPUD0 plus VPUD3 gives 11 and 22. Blocks
// with no group, such as ETHSC, DMA0 or FUSE, are dropped, and a file with only such blocks
// succeeds with no entries. Entries follow a fixed group order, not line order: SELVOLK comes
// first although PCIE is read first. 2147483647 + 1 wraps to 0x80000000.
TEST_F(RasTest, GroupsSumTheirBlocksAndDropTheRest) {
    struct Case {
        const char* name;
        const char* text;
        int want;
        std::vector<std::tuple<QvSmlRasIp_v2, int, int>> wantGroups;
    };
    const Case cases[] = {
        {"VPUD0 and VPUD3 in one group", "hdr\nVPUD0 1 2\nVPUD3 10 20\n", 0, {{QV_SML_RAS_IP_V2_VPUD, 11, 22}}},
        {"ETHSC has no group", "hdr\nETHSC 1 1\nETH 2 3\n", 0, {{QV_SML_RAS_IP_V2_ETH, 2, 3}}},
        {"every group", "hdr\nPCIE 1 0\nMCCTL3 1 1\nVPUE1 2 0\nSELVOLK 3 3\nMC 1 1\nETH 0 9\n", 0,
         {{QV_SML_RAS_IP_V2_SELVOLK, 3, 3},
          {QV_SML_RAS_IP_V2_VPUE, 2, 0},
          {QV_SML_RAS_IP_V2_MC, 2, 2},
          {QV_SML_RAS_IP_V2_PCIE, 1, 0},
          {QV_SML_RAS_IP_V2_ETH, 0, 9}}},
        {"known blocks without group: no entries", "hdr\nDMA0 1 1\nFUSE 2 2\n", 0, {}},
        {"only unknown names", "hdr\nGPU 1 1\n", QV_SML_SYSFS_ERROR, {}},
        {"sums wrap instead of overflowing", "hdr\nVPUD0 2147483647 0\nVPUD1 1 0\n", 0,
         {{QV_SML_RAS_IP_V2_VPUD, static_cast<int>(0x80000000u), 0}}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_RASSHOWCOUNT, c.text);
        QvSmlRasErrorData_v2 data{};
        EXPECT_EQ(service.GetRasErrorData_v2(*device, &data), c.want);
        std::vector<std::tuple<QvSmlRasIp_v2, int, int>> groups;
        for (int i = 0; i < data.count; ++i)
            groups.emplace_back(data.entries[i].group, data.entries[i].firstCount, data.entries[i].secondCount);
        EXPECT_EQ(groups, c.wantGroups);
    }
}

// The group depends on a block's numeric value: 0 and 30–33 are MC, 1 is PCIE, 6 is SELVOLK, 15–16
// are VPUE, 17–24 are VPUD and 46 is ETH. The values next to each range, as well as 1000 and -1,
// are NONE.
TEST(RasGroups, EveryBlockValueHasItsGroup) {
    const std::vector<std::pair<int, QvSmlRasIp_v2>> cases = {
        {0, QV_SML_RAS_IP_V2_MC},       {1, QV_SML_RAS_IP_V2_PCIE},   {2, QV_SML_RAS_IP_V2_NONE},
        {6, QV_SML_RAS_IP_V2_SELVOLK},  {14, QV_SML_RAS_IP_V2_NONE},  {15, QV_SML_RAS_IP_V2_VPUE},
        {16, QV_SML_RAS_IP_V2_VPUE},    {17, QV_SML_RAS_IP_V2_VPUD},  {24, QV_SML_RAS_IP_V2_VPUD},
        {25, QV_SML_RAS_IP_V2_NONE},    {30, QV_SML_RAS_IP_V2_MC},    {33, QV_SML_RAS_IP_V2_MC},
        {34, QV_SML_RAS_IP_V2_NONE},    {46, QV_SML_RAS_IP_V2_ETH},   {47, QV_SML_RAS_IP_V2_NONE},
        {1000, QV_SML_RAS_IP_V2_NONE},  {-1, QV_SML_RAS_IP_V2_NONE},
    };
    // The cast lets values with no enumerator, such as 1000 and -1, reach the converter.
    for (const auto& [ip, group] : cases)
        EXPECT_EQ(QvRas::ConvertRasIpToRasIpV2(static_cast<QvSmlRasIp>(ip)), group) << ip;
}

// v3 keeps each line's name as printed, with no case change and no list of known blocks, and cuts
// it to 15 characters. With less room than lines it fills the room, returns INPUT_TOO_SMALL and
// sets count to the needed 5. Text with no newline is read as a data line, not a header. A short
// line, an empty line or a non-number fails with count and every entry unwritten, even entries
// that read cleanly before the bad line.
TEST_F(RasTest, V3ListsEveryLineByItsOwnName) {
    struct Case {
        const char* name;
        const char* text;
        unsigned room;
        int want;
        unsigned wantCount;
        std::vector<std::tuple<std::string, unsigned, unsigned>> wantEntries;
    };
    // Five lines shared by the room cases.
    const std::string five = "hdr\nmc 1 2\nETHSC 3 4\nVPUD0 5 6\nDMA0 7 8\nX 9 10\n";
    const Case cases[] = {
        {"names as printed", "hdr\nmc 1 2\nETHSC 3 4\n", 4, 0, 2, {{"mc", 1, 2}, {"ETHSC", 3, 4}}},
        {"five lines, room 3: the needed count", five.c_str(), 3, QV_SML_INPUT_TOO_SMALL, 5,
         {{"mc", 1, 2}, {"ETHSC", 3, 4}, {"VPUD0", 5, 6}}},
        {"room 0", five.c_str(), 0, QV_SML_INPUT_TOO_SMALL, 5, {}},
        {"name cut to 15", "hdr\nABCDEFGHIJKLMNOPQRS 1 2\n", 1, 0, 1, {{"ABCDEFGHIJKLMNO", 1, 2}}},
        {"no newline: the text is the first line", "MC 1 2", 2, 0, 1, {{"MC", 1, 2}}},
        {"header only", "hdr\n", 2, 0, 0, {}},
        {"short line", "hdr\nMC 1\n", 2, QV_SML_SYSFS_ERROR, 2, {}},
        {"empty line inside", "hdr\nMC 1 2\n\nPCIE 3 4\n", 2, QV_SML_SYSFS_ERROR, 2, {}},
        {"second count not a number", "hdr\nMC 1 x\n", 2, QV_SML_SYSFS_ERROR, 2, {}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_RASSHOWCOUNT, c.text);
        // Zeroed so any entry the service leaves alone has an empty name.
        QvSmlRasErrorData_v3 entries[5] = {};
        unsigned count = c.room;
        EXPECT_EQ(service.GetRasErrorData_v3(*device, entries, &count), c.want);
        EXPECT_EQ(count, c.wantCount);
        for (std::size_t i = 0; i < c.wantEntries.size(); ++i) {
            EXPECT_EQ(entries[i].name, std::get<0>(c.wantEntries[i])) << i;
            EXPECT_EQ(entries[i].firstCount, std::get<1>(c.wantEntries[i])) << i;
            EXPECT_EQ(entries[i].secondCount, std::get<2>(c.wantEntries[i])) << i;
        }
        for (std::size_t i = c.wantEntries.size(); i < 5; ++i) EXPECT_STREQ(entries[i].name, "") << i;
    }
}

// The third word is always read as hexadecimal, with or without 0x and in either case, so "dead"
// is 0xDEAD.
TEST_F(RasTest, V3StatusConvertsItsWordAsHexadecimal) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_RASSHOWSTATUS, "hdr\nMC 1 0x1F\nPCIE 2 dead\n");
    QvSmlRasStatus_v3 entries[2] = {};
    unsigned count = 2;
    ASSERT_EQ(service.GetDieRasStatus_v3(*device, 1, entries, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(entries[1].name, "PCIE");
    EXPECT_EQ(entries[0].status, 0x1Fu);
    EXPECT_EQ(entries[1].value, 2u);
    EXPECT_EQ(entries[1].status, 0xDEADu);

    // A word that is no hexadecimal number: 4, after the entry's name and value.
    driver->SetFile(0, SELVO_SMI_RASSHOWSTATUS, "hdr\nMC 1 0x1\nHAG 7 nothex\nATH 3 4\n");
    // Unlike v3 error data, a failing status read here leaves earlier entries written, and HAG's
    // name and value with them; ATH's entry stays empty and count keeps the room of 3.
    QvSmlRasStatus_v3 more[3] = {};
    count = 3;
    EXPECT_EQ(service.GetRasStatus_v3(*device, more, &count), QV_SML_SYSFS_ERROR);
    EXPECT_STREQ(more[1].name, "HAG");
    EXPECT_EQ(more[1].value, 7u);
    EXPECT_STREQ(more[2].name, "");
    EXPECT_EQ(count, 3u);
}

// v1, status and injection refuse a VF with NOT_SUPPORTED, while v2, v3 error data and v3 status
// read normally for it.
TEST_F(RasTest, VirtualFunctionsAreRefusedByTheV1AndStatusForms) {
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    driver->SetFile(0, SELVO_SMI_RASSHOWCOUNT, "hdr\nMC 1 2\n");
    driver->SetFile(0, SELVO_SMI_RASSHOWSTATUS, "hdr\nMC 1 2\n");
    QvSmlRasErrorData v1{};
    QvSmlRasStatusData status{};
    EXPECT_EQ(service.GetRasErrorData(*vf, &v1), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetRasStatusData(*vf, &status), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.InjectRas(*vf, "mc 1"), QV_SML_NOT_SUPPORTED);
    // An empty fetch log shows that the three refusals happened before the driver was asked for
    // any file.
    EXPECT_TRUE(driver->fetches.empty());
    QvSmlRasErrorData_v2 v2{};
    EXPECT_EQ(service.GetRasErrorData_v2(*vf, &v2), QV_SML_SUCCESS);
    QvSmlRasErrorData_v3 v3[1] = {};
    QvSmlRasStatus_v3 s3[1] = {};
    unsigned count = 1;
    EXPECT_EQ(service.GetRasErrorData_v3(*vf, v3, &count), QV_SML_SUCCESS);
    // Reset because the previous call may change count.
    count = 1;
    EXPECT_EQ(service.GetRasStatus_v3(*vf, s3, &count), QV_SML_SUCCESS);
}

// Each reader returns the channel's error as it is: a missing file gives NOT_SUPPORTED, and a
// forced SYSFS_ERROR on fetch comes back from v2 and v3, with v3's count left at the room of 1.
TEST_F(RasTest, ReadingsReturnTheChannelsError) {
    auto device = MakeDevice();
    QvSmlRasErrorData v1{};
    QvSmlRasErrorData_v2 v2{};
    QvSmlRasStatusData status{};
    QvSmlRasErrorData_v3 v3[1] = {};
    unsigned count = 1;
    EXPECT_EQ(service.GetRasErrorData(*device, &v1), QV_SML_NOT_SUPPORTED);  // no interface file
    EXPECT_EQ(service.GetRasStatusData(*device, &status), QV_SML_NOT_SUPPORTED);
    driver->fetchResults[Driver::MakeKey(0, SELVO_SMI_RASSHOWCOUNT)] = QV_SML_SYSFS_ERROR;
    EXPECT_EQ(service.GetRasErrorData_v2(*device, &v2), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(service.GetRasErrorData_v3(*device, v3, &count), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(count, 1u);
}

// Injection writes the text plus a newline to each die's rasinject file, and the die form writes
// only that die. When a later die's file cannot be opened, the call returns SYSFS_ERROR, but the
// new text already written to die 0 is left in place.
TEST_F(RasTest, InjectionWritesTheTextToEveryDiesFile) {
    auto device = MakeDevice({.dies = 2});
    ASSERT_EQ(service.InjectRas(*device, "mc 0 ue"), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "rasinject")), "mc 0 ue\n");
    EXPECT_EQ(host.Read(SmiFile(1, "rasinject")), "mc 0 ue\n");
    ASSERT_EQ(service.InjectDieRas(*device, 1, "pcie 1 ce"), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(1, "rasinject")), "pcie 1 ce\n");
    EXPECT_EQ(host.Read(SmiFile(0, "rasinject")), "mc 0 ue\n");

    host.Remove(std::string(c_deviceDir) + "/smi1");  // the second die's file cannot be opened
    EXPECT_EQ(service.InjectRas(*device, "mc 0 ce"), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read(SmiFile(0, "rasinject")), "mc 0 ce\n");
}

}  // namespace
