// The EEPROM service: the value decoders, the decoded summary, the board
// serial and its room, the read window's requests (bad pages, ECC records),
// the exception record and the families each refuses.

#include "sml/services/eeprom.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"
#include "tests/support/fake_request_files.h"

namespace {

using namespace qvsml;
using Strings = std::vector<std::string>;
using Driver = qvtest::QvFakeDriverDataHandler;

// Die 0's read window. The bad-page test below expects die 1's reads to go through it as well,
// while die 1's ECC records use "smi1/reade2prom".
constexpr const char* c_window0 = "smi/reade2prom";

// Fixture that serves a sparse byte image through the fake request files it shares with the
// service. Tests can therefore both set the answers and inspect the requests the service sent.
class EepromTest : public qvtest::QvTelemetryTest {
protected:
    // The window answers a request "<offset> <count>" with the bytes of the
    // image (0xFF where nothing was put) after "<offset>:".
    void ServeImage() {
        // The offset and count are parsed as hexadecimal, so "480 1" with image[0x480] = 5 is
        // answered with "480: 05\n". A request that does not parse gets an empty answer.
        files->answer = [this](const std::string&, const std::string& request) {
            unsigned offset = 0, count = 0;
            if (std::sscanf(request.c_str(), "%x %x", &offset, &count) != 2) return std::string();
            std::string line = request.substr(0, request.find(' ')) + ":";
            for (unsigned i = 0; i < count; ++i) {
                const auto byte = image.find(offset + i);
                char hex[8];
                std::snprintf(hex, sizeof hex, " %02x", byte == image.end() ? 0xFFu : byte->second);
                line += hex;
            }
            return line + "\n";
        };
    }
    // Stores the value little-endian: Put32(0x2000, 3) sets byte 0x2000 to 3 and the next three
    // bytes to 0.
    void Put32(unsigned offset, unsigned value) {
        for (unsigned i = 0; i < 4; ++i) image[offset + i] = (value >> (8 * i)) & 0xFF;
    }

    // Maps a byte offset to its byte value; an offset never put reads back as ff.
    std::map<unsigned, unsigned> image;
    std::shared_ptr<qvtest::QvFakeRequestFiles> files = std::make_shared<qvtest::QvFakeRequestFiles>();
    QvEeprom service{files};
};

// ParseValue trims spaces and tabs and turns hexadecimal byte tokens, with or without "0x", into
// characters. An ff byte ends the value ("41 ff 31" stops at "A"), and unprintable bytes are
// dropped ("41 01 42" gives "AB"), while "01 02" and text that is not hex come back as given.
// ParseNumber reads bytes little-endian, so "10 27 00 00" is 0x2710, or 10000; all ff, or "00 00
// 00 80", gives an empty string. ParseMacAddress prints each token as two lowercase hex digits
// joined by hyphens.
TEST(EepromDecoders, ValueNumberAndMacAddress) {
    struct Case {
        std::string (*decode)(std::string_view);
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {QvEeprom::ParseValue, "50 43 42 41 ff 31", "PCBA"},
        {QvEeprom::ParseValue, "ff", ""},
        {QvEeprom::ParseValue, "board-x", "board-x"},
        {QvEeprom::ParseValue, " \t53 4e \t", "SN"},
        {QvEeprom::ParseValue, "0x41 0x42", "AB"},
        {QvEeprom::ParseValue, "01 02", "01 02"},
        {QvEeprom::ParseValue, "41 01 42", "AB"},
        {QvEeprom::ParseNumber, "10 27 00 00", "10000"},
        {QvEeprom::ParseNumber, "ff ff ff ff", ""},
        {QvEeprom::ParseNumber, "none", "0"},
        {QvEeprom::ParseNumber, "05 00", "5"},
        {QvEeprom::ParseNumber, "00 00 00 80", ""},
        {QvEeprom::ParseNumber, "01 00 00 00 01", "2"},
        {QvEeprom::ParseMacAddress, "0x0 0x1b 0x2c", "00-1b-2c"},
        {QvEeprom::ParseMacAddress, " a 1b\t", "0a-1b"},
        {QvEeprom::ParseMacAddress, "  ", ""},
    };
    // The decoders are static and need no device.
    for (const auto& c : cases) EXPECT_EQ(c.decode(c.text), c.want) << c.text;
}

// GetDieEepromInfo writes the selector "0" to the die, ignores a failure of that write, and builds
// "tag:value;" from the lines it keeps. In this text only the reset count, board serial, MAC
// address and model survive. The asic lines, the exception part and the line without a colon are
// left out, as are values that decode to nothing, such as the ff hours and "erased".
TEST_F(EepromTest, SummaryDecodesEachLineByItsTag) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_SHOWE2PROMINFO,
                    "asic serial number: 41 42\n"
                    "asic assembley id: 41\n"
                    "total reset times: 05 00\n"
                    "power on hours: ff ff ff ff\n"
                    "pcba serial number: 53 4e 31 ff\n"
                    "eth0 mac addr: 0x0 0x1b\n"
                    "exception part0: 01 02\n"
                    "erased: ff\n"
                    "no colon\n"
                    "model: QV-X\n");
    driver->setResults[Driver::MakeKey(1, SELVO_SMI_SHOWE2PROMINFO)] = QV_SML_SYSFS_WRITE_ERROR;  // ignored
    QvSmlEepromInfo info{};
    ASSERT_EQ(service.GetDieEepromInfo(*device, 1, &info), QV_SML_SUCCESS);
    // "05 00" becomes 5, "53 4e 31 ff" becomes "SN1" and "0x0 0x1b" becomes "00-1b"; "QV-X" is not
    // hex and stays as text.
    EXPECT_STREQ(info.text, "total reset times:5;pcba serial number:SN1;eth0 mac addr:00-1b;model:QV-X;");
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_SHOWE2PROMINFO), Strings{"0"});

    // The long line on die 0 shows that GetEepromInfo reads die 0 and cuts the summary, leaving
    // 1023 characters before the terminator.
    driver->SetFile(0, SELVO_SMI_SHOWE2PROMINFO, "model: " + std::string(2000, 'x') + "\n");
    ASSERT_EQ(service.GetEepromInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(std::strlen(info.text), 1023u);
    EXPECT_EQ(service.GetEepromInfo(*MakeDevice(qvtest::VfGpu()), &info), QV_SML_NOT_SUPPORTED);
}

// Each row gives the file text, the room passed in, the result, the length handed back and the
// buffer expected. The length counts the terminator ("SN1" needs 4). A room that is too small
// returns QV_SML_INPUT_TOO_SMALL with the needed length, and a failed read hands back the room
// unchanged. A line beginning "bridge pcba serial number" is not the board serial. Forty bytes are
// cut to 31 characters, though the length reports 41.
TEST_F(EepromTest, BoardSerialAndTheCallersRoom) {
    std::string fortyHex = "pcba serial number:";
    for (int i = 0; i < 40; ++i) fortyHex += " 41";
    // Adapts the service call to the shape ExpectSerials calls.
    const auto read = [this](IQvDevice& device, char* buffer, unsigned* length) {
        return service.GetBoardSerial(device, buffer, length);
    };
    ExpectSerials(SELVO_SMI_SHOWE2PROMINFO, read, {
        {"hex bytes up to 0xff", "pcba serial number: 53 4e 31 ff\n", 32, 0, 4, "SN1"},
        {"the bridge's serial is not the board's", "bridge pcba serial number: 41\npcba serial number: 42\n", 32,
         0, 2, "B"},
        {"plain text", "x: 1\npcba serial number: QVB2301A0020\n", 32, 0, 13, "QVB2301A0020"},
        {"only the bridge's", "bridge pcba serial number: 41\n", 32, QV_SML_SYSFS_ERROR, 32, "?"},
        {"decodes to nothing", "pcba serial number: ff\n", 32, QV_SML_SYSFS_ERROR, 32, "?"},
        {"room too small", "pcba serial number: 53 4e 31\n", 3, QV_SML_INPUT_TOO_SMALL, 4, "?"},
        {"exact room", "pcba serial number: 53 4e 31\n", 4, 0, 4, "SN1"},
        {"cut at 31 characters", fortyHex + "\n", 64, 0, 41, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    });
}

// ResetEeprom writes the value and a newline to each die's e2promreset file. When die 1 cannot be
// written the call returns a sysfs error, but die 0 has already taken the new value.
TEST_F(EepromTest, ResetWritesEveryDie) {
    auto device = MakeDevice({.dies = 2});
    EXPECT_EQ(service.ResetEeprom(*device, 7), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "e2promreset")), "7\n");
    EXPECT_EQ(host.Read(SmiFile(1, "e2promreset")), "7\n");
    host.Unwritable(SmiFile(1, "e2promreset"));
    EXPECT_EQ(service.ResetEeprom(*device, 8), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read(SmiFile(0, "e2promreset")), "8\n");
    EXPECT_EQ(service.ResetDieEeprom(*MakeDevice(qvtest::VfGpu()), 0, 1), QV_SML_NOT_SUPPORTED);
}

// Byte 0x1FFC holds the number of full 128-byte blocks starting at 0x400; each full block counts
// as 30 addresses without its count being read. The block after them begins with its own count
// byte (0x480 holds 5), and each address is a 4-byte word from the block's offset + 4. Here that
// makes 30 + 5 = 35 addresses.
TEST_F(EepromTest, BadPagesOfFullBlocksAndTheLastBlock) {
    ServeImage();
    image[0x1FFC] = 1;
    image[0x480] = 5;
    for (unsigned k = 0; k < 30; ++k) Put32(0x404 + 4 * k, 0x1000 + k);
    for (unsigned k = 0; k < 5; ++k) Put32(0x484 + 4 * k, 0x2000 + k);
    auto device = MakeDevice({.dies = 2});

    // The 0xEEEEEEEE fill shows which entries the service wrote.
    std::vector<unsigned> addresses(40, 0xEEEEEEEE);
    unsigned count = 30;
    // With room for 30 of 35, only the two count bytes are read, the count reports 35 and no
    // address is written.
    EXPECT_EQ(service.GetDieBadPageAddress(*device, 1, &count, addresses.data()), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 35u);
    EXPECT_EQ(addresses[0], 0xEEEEEEEEu);
    EXPECT_EQ(files->Requests(c_window0), (Strings{"1ffc 1", "480 1"}));  // die 0's window for die 1

    files->requests.clear();
    count = 40;
    ASSERT_EQ(service.GetDieBadPageAddress(*device, 1, &count, addresses.data()), QV_SML_SUCCESS);
    EXPECT_EQ(count, 35u);
    // Entry 29 is the last address of the full block, 0x1000 + 29.
    EXPECT_EQ(addresses[29], 0x101Du);
    EXPECT_EQ(addresses[34], 0x2004u);
    EXPECT_EQ(addresses[35], 0xEEEEEEEEu);
    const Strings requests = files->Requests(c_window0);
    // Two count reads plus thirty-five address reads; the last one is at 0x484 + 4 * 4 = 0x494.
    ASSERT_EQ(requests.size(), 37u);
    EXPECT_EQ(requests[2], "404 4");
    EXPECT_EQ(requests[36], "494 4");
}

// The last block's count may be 0 to 30, with ff taken as 0 (two full blocks and ff give 60); 31
// is a sysfs error that leaves the count alone. An answer without a colon is a sysfs error, and a
// failed request write returns the write error. The BrandOne and VF devices are refused.
TEST_F(EepromTest, BadPageCountsThatTheBlocksCannotHold) {
    ServeImage();
    auto device = MakeDevice();
    struct Case {
        unsigned blocks, last;
        int want;
        unsigned count;
    };
    const Case cases[] = {{0, 30, 0, 30}, {0, 31, QV_SML_SYSFS_ERROR, 100}, {2, 0xFF, 0, 60}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // The image keeps bytes from earlier cases; each case rewrites the two count bytes it
        // depends on.
        image[0x1FFC] = c.blocks;
        image[0x400 + 128 * c.blocks] = c.last;
        std::vector<unsigned> addresses(100);
        unsigned count = 100;
        EXPECT_EQ(service.GetBadPageAddress(*device, &count, addresses.data()), c.want);
        EXPECT_EQ(count, c.count);
    }
    // Without the serving function only the fixed answers apply, so "1ffc 1" gets a reply that has
    // no colon.
    files->answer = nullptr;
    files->answers[c_window0]["1ffc 1"] = "no colon\n";
    unsigned count = 100, addresses[100];
    EXPECT_EQ(service.GetBadPageAddress(*device, &count, addresses), QV_SML_SYSFS_ERROR);
    files->writeResults[c_window0] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.GetBadPageAddress(*device, &count, addresses), QV_SML_SYSFS_WRITE_ERROR);
    for (const auto& gpu : {qvtest::BrandOneGpu(), qvtest::VfGpu()})
        EXPECT_EQ(service.GetBadPageAddress(*MakeDevice(gpu), &count, addresses), QV_SML_NOT_SUPPORTED);
}

// GetDieEccInfo reads the two 32-bit counts at 0x2000 and 0x2004, then reads as many records as
// their sum, up to 20. Each record is 64 bytes from 0x2010, read as nine 4-byte words. A sum of 28
// gives 20 records, and a pair whose sum does not fit in 32 bits still gives 20. Die 1 reads
// through its own window here, and the BrandOne device is refused.
TEST_F(EepromTest, EccRecordsAtMostTwenty) {
    ServeImage();
    auto device = MakeDevice({.dies = 2});
    struct Case {
        unsigned count1, count2, records;
    };
    const Case cases[] = {{3, 25, 20}, {0, 0, 0}, {2, 1, 3}, {0xFEFEFEFE, 0x01020304, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count1);
        Put32(0x2000, c.count1);
        Put32(0x2004, c.count2);
        for (unsigned i = 0; i < 20; ++i)
            for (unsigned k = 0; k < 9; ++k) Put32(0x2010 + 64 * i + 4 * k, i * 16 + k);
        files->requests.clear();
        // Holds one entry more than the service may fill, with a fill pattern that shows whether
        // that entry was touched.
        QvSmlEccInfo records[QV_SML_EEPROM_ECC_RECORDS + 1];
        std::memset(records, 0x3C, sizeof records);
        unsigned count1 = 0, count2 = 0;
        ASSERT_EQ(service.GetDieEccInfo(*device, 1, &count1, &count2, records), QV_SML_SUCCESS);
        EXPECT_EQ(count1, c.count1);
        EXPECT_EQ(count2, c.count2);
        // Two count reads plus nine per record, so three records make 29 requests.
        EXPECT_EQ(files->Requests("smi1/reade2prom").size(), 2 + 9 * c.records);
        if (c.records > 0) {
            const QvSmlSingleEccInfo& last = records[c.records - 1].record;
            EXPECT_EQ(last.word0, (c.records - 1) * 16);
            // For the third record (index 2), words 2 and 3 hold 34 and 35; word23 packs 35 in the
            // high half and 34 in the low half.
            EXPECT_EQ(last.word23, (uint64_t{(c.records - 1) * 16 + 3} << 32) | ((c.records - 1) * 16 + 2));
            EXPECT_EQ(last.word8, (c.records - 1) * 16 + 8);
        }
        EXPECT_EQ(records[c.records].record.word0, 0x3C3C3C3Cu);
    }
    // The first record word follows the two counts, at 0x2010.
    EXPECT_EQ(files->Requests("smi1/reade2prom")[2], "2010 4");
    image.clear();  // every byte 0xFF: counts of 0
    unsigned count1 = 1, count2 = 1;
    QvSmlEccInfo records[QV_SML_EEPROM_ECC_RECORDS];
    EXPECT_EQ(service.GetEccInfo(*device, &count1, &count2, records), QV_SML_SUCCESS);
    EXPECT_EQ(count1 + count2, 0u);
    EXPECT_EQ(service.GetEccInfo(*MakeDevice(qvtest::BrandOneGpu()), &count1, &count2, records), QV_SML_NOT_SUPPORTED);
}

// GetDieRecordEventInfo joins the "exception part" lines, in order, into 32 bytes. Bytes 0-3 and
// 4-7 form little-endian words, and bytes 8-10 are signed, so 80, 7f and fe give -128, 127 and -2.
// All ff reports empty as 1 and leaves the record alone. Thirty-one bytes is an unexpected
// failure, and no such line maps to QV_SML_NOT_SUPPORTED; both leave empty and the record
// untouched.
TEST_F(EepromTest, ExceptionRecordOf32Bytes) {
    const std::string head = "01 02 03 04 05 06 07 08 80 7f fe";
    std::string tail;
    for (int i = 0; i < 21; ++i) tail += " 00";
    std::string erased;
    for (int i = 0; i < 32; ++i) erased += " ff";
    struct Case {
        const char* name;
        std::string text;
        int want;
        unsigned empty;
        unsigned word0;
    };
    // head has 11 bytes and tail 21, making 32; dropping the tail's first " 00" leaves 31.
    const Case cases[] = {
        {"two lines joined", "x: 1\nexception part0: " + head + "\nexception part1:" + tail + "\n", 0, 0, 0x04030201},
        {"all erased", "exception part: " + erased + "\n", 0, 1, 0x99},
        {"31 bytes", "exception part: " + head + tail.substr(3) + "\n", QV_SML_UNEXPECTED_FAILURE, 9, 0x99},
        {"no such lines", "x: 1\n", QV_SML_NOT_SUPPORTED, 9, 0x99},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_SHOWE2PROMINFO, c.text);
        // 0x99 in the first word shows whether the record was written.
        QvSmlRecordEventInfo record{0x99, 0, 0, 0, 0};
        unsigned empty = 9;
        EXPECT_EQ(service.GetDieRecordEventInfo(*device, 0, &empty, &record), c.want);
        EXPECT_EQ(empty, c.empty);
        EXPECT_EQ(record.eventWord0, c.word0);
        if (c.word0 == 0x04030201) {
            EXPECT_EQ(record.eventWord1, 0x08070605u);
            EXPECT_EQ(record.eventByte8, -128);
            EXPECT_EQ(record.eventByte9, 127);
            EXPECT_EQ(record.eventByte10, -2);
        }
    }
}

// GetRecordEventInfo reads each die and returns the last die's record, so word0 is die 1's 2. When
// die 0 has no exception lines the whole call maps to QV_SML_NOT_SUPPORTED, even though die 1 has
// a record.
TEST_F(EepromTest, ExceptionRecordOfEveryDieEndsWithTheLast) {
    auto device = MakeDevice({.dies = 2});
    std::string one = "exception part: 01", two = "exception part: 02";
    // One leading byte and 31 zeros make each record exactly 32 bytes.
    for (int i = 0; i < 31; ++i) one += " 00", two += " 00";
    driver->SetFile(0, SELVO_SMI_SHOWE2PROMINFO, one + "\n");
    driver->SetFile(1, SELVO_SMI_SHOWE2PROMINFO, two + "\n");
    QvSmlRecordEventInfo record{};
    unsigned empty = 9;
    ASSERT_EQ(service.GetRecordEventInfo(*device, &empty, &record), QV_SML_SUCCESS);
    EXPECT_EQ(record.eventWord0, 2u);
    driver->SetFile(0, SELVO_SMI_SHOWE2PROMINFO, "x: 1\n");
    EXPECT_EQ(service.GetRecordEventInfo(*device, &empty, &record), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetRecordEventInfo(*MakeDevice(qvtest::VfGpu()), &empty, &record), QV_SML_NOT_SUPPORTED);
}

}  // namespace
