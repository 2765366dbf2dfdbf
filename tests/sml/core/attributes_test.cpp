// The attribute road: directories of a device, names joined once under the
// host root, whole-file reads that never take an I/O error for the end of the
// text, one-piece writes, and the fetch-and-parse helper of opcode files.

#include "sml/core/attributes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "sml/core/device.h"
#include "tests/support/fake_gpu.h"

namespace qvsml {
namespace {

using qvtest::QvFakeGpuHost;

// One PCI address used for the fixture's GPU and every path the tests build from it.
constexpr const char* c_bdf = "0000:0a:00.0";

class AttributesTest : public ::testing::Test {
protected:
    // The fake GPU has two dies, so die directories 0 and 1 exist for the die cases below.
    AttributesTest() {
        gpus.AddGpu({.bdf = c_bdf, .dies = 2});
        device = std::make_shared<QvDevice>(gpus.DeviceDir(c_bdf), 0x9999, 0x4020);
        // Called before any test reaches dies through OfDie.
        device->SetDieCount();
    }

    QvFakeGpuHost gpus;
    std::shared_ptr<QvDevice> device;
};

TEST_F(AttributesTest, DirectoriesOfTheDeviceItsDiesAndBelow) {
    gpus.Host().File(gpus.DeviceDir(c_bdf) + "/model", "sgpu\n");
    gpus.Host().File(gpus.DeviceDir(c_bdf) + "/sgpu/sgpu3/alias", "three\n");
    gpus.DieFile(c_bdf, 0, "showtstemp", "die zero\n");
    gpus.DieFile(c_bdf, 1, "showtstemp", "die one\n");
    struct Case {
        QvAttributes dir;
        const char* name;
        const char* want;
    };
    // Each case reaches one file by a different route: device root, nested name, Below, a die, or
    // a raw directory with a trailing slash.
    const Case cases[] = {
        {QvAttributes::OfDevice(*device), "model", "sgpu\n"},
        {QvAttributes::OfDevice(*device), "sgpu/sgpu3/alias", "three\n"},
        {QvAttributes::OfDevice(*device).Below("sgpu/sgpu3"), "alias", "three\n"},
        {QvAttributes::OfDie(*device, 0), "showtstemp", "die zero\n"},
        {QvAttributes::OfDie(*device, 1), "showtstemp", "die one\n"},
        {QvAttributes(gpus.DeviceDir(c_bdf) + "/sgpu/"), "sgpu3/alias", "three\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(c.dir.Read(c.name, text), QV_SML_SUCCESS) << c.name;
        EXPECT_EQ(text, c.want) << c.name;
        EXPECT_TRUE(c.dir.Exists(c.name)) << c.name;
        // rfind with position 0 is a prefix test: the resolved path must start with the fake host
        // root.
        EXPECT_EQ(c.dir.Path(c.name).rfind(gpus.Host().Root(), 0), 0u) << "under the host root";
    }
    EXPECT_FALSE(QvAttributes::OfDevice(*device).Exists("absent"));
}

// A PCI address names its function's directory below the search path; any
// other text names nothing, so that it can reach no other file.
TEST_F(AttributesTest, PciAddressNamesItsFunctionAndNothingElseDoes) {
    gpus.Host().File(gpus.DeviceDir(c_bdf) + "/model", "sgpu\n");
    EXPECT_EQ(QvAttributes::PciAddressDir(c_bdf), gpus.DeviceDir(c_bdf));
    const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(c_bdf);
    ASSERT_TRUE(dir.has_value());
    std::string text;
    EXPECT_EQ(dir->Read("model", text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "sgpu\n");
    // The rejected texts are empty, function 8 (PCI functions run 0 to 7), a leading "..", a
    // trailing "..", an extra component, and a plain file name.
    for (const char* bad : {"", "0000:0a:00.8", "../0000:0a:00.0", "0000:0a:00.0/..", "0000:0a:00.0/smi", "model"}) {
        EXPECT_FALSE(QvAttributes::PciAddressDir(bad).has_value()) << bad;
        EXPECT_FALSE(QvAttributes::OfPciAddress(bad).has_value()) << bad;
    }
}

// A device without a directory names the host's "/", never this machine's.
TEST_F(AttributesTest, EmptyDirectoryIsTheHostRoot) {
    // Empty directory plus "etc/x" resolves to the fake root followed by "/etc/x".
    EXPECT_EQ(QvAttributes("").Path("etc/x"), gpus.Host().Root() + "/etc/x");
}

TEST_F(AttributesTest, ReadFailuresAre4AndLeaveTheOutputs) {
    const QvAttributes dir = QvAttributes::OfDevice(*device);
    gpus.Host().ReadError(gpus.DeviceDir(c_bdf) + "/failing");
    gpus.Host().Dir(gpus.DeviceDir(c_bdf) + "/folder");
    gpus.Host().Unreadable(gpus.DeviceDir(c_bdf) + "/secret", "1\n");
    // A read error, a directory, an unreadable file and a missing file all fail the same way, and
    // no output is touched.
    for (const char* name : {"failing", "folder", "secret", "absent"}) {
        std::string text = "untouched";
        EXPECT_EQ(dir.Read(name, text), QV_SML_SYSFS_ERROR) << name;
        EXPECT_EQ(text, "untouched") << name;
        int value = 5;
        EXPECT_EQ(dir.Read(name, ExtractRawValueStr, value), QV_SML_SYSFS_ERROR) << name;
        EXPECT_EQ(dir.Read<int>(name, ProcessValueByColon, &value), QV_SML_SYSFS_ERROR) << name;
        // Still 5 after both parsed reads, so neither parser wrote its output on a failed read.
        EXPECT_EQ(value, 5) << name;
    }
}

TEST_F(AttributesTest, ParsedReadsFollowTheLineRules) {
    const QvAttributes dir = QvAttributes::OfDevice(*device);
    gpus.Host().File(gpus.DeviceDir(c_bdf) + "/values", "a: 12 x\nb: not support\n");
    int first = 0, second = 0;
    // The first value parses to 12 before the second line's "not support" ends the read with
    // QV_SML_NOT_SUPPORTED; the value already parsed stays written.
    EXPECT_EQ(dir.Read("values", ExtractValueStrByColon, first, second), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(dir.Read("values", QvLineFilter{}, first), QV_SML_UNEXPECTED_FAILURE);
    long a = 0, b = 0;
    // The colon parser reports the same "not support" line as QV_SML_SYSFS_ERROR, again after
    // storing 12 in a.
    EXPECT_EQ(dir.Read<long>("values", ProcessValueByColon, &a, &b), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(a, 12);
}

TEST_F(AttributesTest, WritesOneLineInOnePiece) {
    const QvAttributes dir = QvAttributes::OfDevice(*device);
    const std::string file = gpus.DeviceDir(c_bdf) + "/sgpu/create";
    gpus.Host().File(file, "a much longer old text\n");
    // Values are joined by single spaces, true becomes 1 and 2.5f prints as 2.5, with one newline;
    // the longer old text is replaced entirely.
    EXPECT_EQ(dir.Write("sgpu/create", 3, std::string("vcn"), true, 2.5f), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(file), "3 vcn 1 2.5\n");
    gpus.Host().Unwritable(gpus.DeviceDir(c_bdf) + "/ro", "keep");
    // An unwritable file fails with code 4 and keeps its content, as does a path whose directories
    // do not exist.
    EXPECT_EQ(dir.Write("ro", 1), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(gpus.Host().Read(gpus.DeviceDir(c_bdf) + "/ro"), "keep");
    EXPECT_EQ(dir.Write("no/such/dir/x", 1), QV_SML_SYSFS_ERROR);
    // A driver refusing the value fails the write: /dev/full does the same.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string full;
    // 64 steps of ".." climb past the fake root to the machine's "/", since ".." at "/" stays
    // there; writes to /dev/full fail with ENOSPC, giving code 5 instead of 4.
    for (int i = 0; i < 64; ++i) full += "../";
    gpus.Host().Link(gpus.DeviceDir(c_bdf) + "/full", full + "dev/full");
    EXPECT_EQ(dir.Write("full", 1), QV_SML_SYSFS_WRITE_ERROR);
}

// A fake channel answering one text or one code.
class QvOneAnswer : public qvtest::QvFakeDriverDataHandler {
public:
    // When set to anything but success, FetchData returns this code and the base class's text is
    // never fetched.
    QvSmlReturn code = QV_SML_SUCCESS;
    QvSmlReturn FetchData(unsigned die, selvo_smi_opcode opcode, std::string& text) override {
        if (code != QV_SML_SUCCESS) return code;
        return QvFakeDriverDataHandler::FetchData(die, opcode, text);
    }
};

TEST_F(AttributesTest, FetchAndParseHandsTheTextToTheParserOrReturnsTheFetchCode) {
    auto channel = std::make_shared<QvOneAnswer>();
    device->SetDriverDataHandler(channel);
    // Text for die 1 and the temperature opcode, keyed by that pair.
    channel->files[{1, SELVO_SMI_SHOWTEMP}] = "hotspot: 41\n";
    std::string seen;
    // The parser returns a distinct code, so the test can show that FetchAndParse hands back the
    // parser's own result.
    auto keep = [&](std::string_view text) {
        seen = text;
        return QV_SML_INVALID_INPUT;
    };
    EXPECT_EQ(FetchAndParse(*device, 1, SELVO_SMI_SHOWTEMP, keep), QV_SML_INVALID_INPUT);
    EXPECT_EQ(seen, "hotspot: 41\n");
    // A failed fetch returns its own code unchanged and the parser is never called, which "not
    // called" confirms.
    for (QvSmlReturn code : {QV_SML_NOT_SUPPORTED, QV_SML_SYSFS_ERROR}) {
        channel->code = code;
        seen = "not called";
        EXPECT_EQ(FetchAndParse(*device, 1, SELVO_SMI_SHOWTEMP, keep), code);
        EXPECT_EQ(seen, "not called");
    }
}

}  // namespace
}  // namespace qvsml
