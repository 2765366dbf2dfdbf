// The power-play table service: the flattened dump, restoring, and loading a
// caller's file by a plain copy to the firmware path before the die is told.

#include "sml/services/pptable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sml/core/host_listing.h"
#include "tests/sml/caller_file_test_support.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

class PptableTest : public qvtest::QvTelemetryTest {
protected:
    QvPptable service;
    static constexpr const char* c_firmware = "/lib/firmware/pptable.bin";
};

TEST_F(PptableTest, DumpFlattensTagsAndValues) {
    auto device = MakeDevice();
    QvSmlPptableData table{};
    driver->SetFile(0, SELVO_SMI_DUMPPPTABLE, "a: 1\nb:  2 \n");
    ASSERT_EQ(service.DumpPptable(*device, &table), QV_SML_SUCCESS);
    EXPECT_STREQ(table.data, "a:1;b:2;");

    driver->SetFile(0, SELVO_SMI_DUMPPPTABLE, "a: 1\nno colon\n");
    EXPECT_EQ(service.DumpPptable(*device, &table), QV_SML_SYSFS_ERROR);
    EXPECT_STREQ(table.data, "a:1;b:2;");  // unchanged

    std::string longText;
    for (int i = 0; i < 1000; ++i) longText += "tag" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    driver->SetFile(0, SELVO_SMI_DUMPPPTABLE, longText);
    ASSERT_EQ(service.DumpPptable(*device, &table), QV_SML_SUCCESS);
    EXPECT_EQ(std::strlen(table.data), sizeof table.data - 1);

    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.DumpPptable(*vf, &table), QV_SML_NOT_SUPPORTED);
}

TEST_F(PptableTest, RestoreWritesOneToTheDie) {
    auto device = MakeDevice({.dies = 2});
    ASSERT_EQ(service.RestoreDiePptable(*device, 1), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(1, "resetprofile")), "1\n");
    EXPECT_FALSE(host.Exists(SmiFile(0, "resetprofile")));
    host.Unwritable(SmiFile(0, "resetprofile"));
    EXPECT_EQ(service.RestorePptable(*device), QV_SML_SYSFS_ERROR);
}

TEST_F(PptableTest, LoadCopiesTheFileByNameThenTellsTheDie) {
    auto device = MakeDevice();
    host.Dir("/lib/firmware");
    // Blanks and shell punctuation are part of the file name, nothing more.
    const std::string source = host.Real("/home/admin/my table; rm -rf $(x) `y` & z.bin");
    host.File("/home/admin/my table; rm -rf $(x) `y` & z.bin", std::string("\x01\x00pp\n", 5));
    ASSERT_EQ(service.LoadPptable(*device, source.c_str()), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(c_firmware), std::string("\x01\x00pp\n", 5));
    EXPECT_EQ(host.Read(SmiFile(0, "updatepptable")), "1\n");
}

// A link at the firmware path is replaced by a plain file with the table's
// bytes, never followed: its target is neither written nor, when the link
// dangles, made; nothing else is left in the firmware directory.
TEST_F(PptableTest, LoadReplacesALinkAtTheFirmwarePath) {
    struct Case {
        const char* name;
        const char* target;     // host path the link points to
        const char* targetText;  // its content, or null when it does not exist
    };
    const Case cases[] = {
        {"link to a file outside", "/etc/shadow", "root:x:0:\n"},
        {"dangling link", "/etc/cron.d/job", nullptr},
    };
    auto device = MakeDevice();
    host.File("/src/table.bin", std::string("\x01\x00pp\n", 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Remove("/lib/firmware").Remove("/etc").Dir("/etc/cron.d").Link(c_firmware, c.target);
        if (c.targetText) host.File(c.target, c.targetText);
        ASSERT_EQ(service.LoadPptable(*device, host.Real("/src/table.bin").c_str()), QV_SML_SUCCESS);
        struct stat status {};
        ASSERT_EQ(::lstat(host.Real(c_firmware).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << "a plain file in the link's place";
        EXPECT_EQ(host.Read(c_firmware), std::string("\x01\x00pp\n", 5));
        if (c.targetText)
            EXPECT_EQ(host.Read(c.target), c.targetText);
        else
            EXPECT_FALSE(host.Exists(c.target));
        EXPECT_EQ(host.Names("/lib/firmware"), std::vector<std::string>{"pptable.bin"});
    }
}

TEST_F(PptableTest, LoadRefusals) {
    auto device = MakeDevice();
    host.File("/src/table.bin", "new");
    const std::string source = host.Real("/src/table.bin");
    // The firmware directory is missing: not writable, nothing told.
    EXPECT_EQ(service.LoadPptable(*device, source.c_str()), QV_SML_PERMISSION_DENIED);
    EXPECT_FALSE(host.Exists(SmiFile(0, "updatepptable")));

    host.Dir("/lib/firmware");
    EXPECT_EQ(service.LoadPptable(*device, host.Real("/src/none.bin").c_str()), QV_SML_INVALID_INPUT);
    EXPECT_EQ(service.LoadPptable(*device, host.Real("/src").c_str()), QV_SML_INVALID_INPUT);  // not a file
    host.Unreadable("/src/secret.bin", "x");
    if (!CheckIfFileReadable("/src/secret.bin")) {  // root reads it anyway unless its rights are dropped
        EXPECT_EQ(service.LoadPptable(*device, host.Real("/src/secret.bin").c_str()), QV_SML_PERMISSION_DENIED);
    }
    EXPECT_FALSE(host.Exists(SmiFile(0, "updatepptable")));

    // A path of 1023 characters is taken, 1024 is not.
    std::string dir = "/";
    while (host.Real(dir).size() + 250 < 1023) dir += std::string(100, 'd') + "/";  // names of at most 255
    std::string name = dir;
    name += std::string(1023 - host.Real(dir).size(), 'f');
    host.File(name, "ok");
    ASSERT_EQ(host.Real(name).size(), 1023u);
    EXPECT_EQ(service.LoadPptable(*device, host.Real(name).c_str()), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(c_firmware), "ok");
    host.File(name + "g", "no");
    EXPECT_EQ(service.LoadPptable(*device, host.Real(name + "g").c_str()), QV_SML_INVALID_INPUT);

    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.LoadPptable(*vf, source.c_str()), QV_SML_NOT_SUPPORTED);
}

// The caller's file is opened once and checked as opened: a FIFO or a device
// node is refused without blocking, and so is a file far larger than any table
// (16 MiB); nothing is copied and the die is not told.
TEST_F(PptableTest, LoadRefusesWhatIsNoTable) {
    auto device = MakeDevice();
    host.Dir("/lib/firmware").File(c_firmware, "old");
    qvtest::QvCallerFiles files;
    const std::string fifo = files.Fifo("fifo");
    const std::string huge = files.File("huge.bin", "");
    ASSERT_EQ(::truncate(huge.c_str(), (16 << 20) + 1), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
        SCOPED_TRACE(path);
        QvSmlReturn rc = QV_SML_SUCCESS;
        EXPECT_TRUE(qvtest::ReturnsWithoutBlocking(fifo, [&] { rc = service.LoadPptable(*device, path.c_str()); }));
        EXPECT_EQ(rc, QV_SML_INVALID_INPUT);
        EXPECT_EQ(host.Read(c_firmware), "old");
        EXPECT_FALSE(host.Exists(SmiFile(0, "updatepptable")));
    }
    // 16 MiB is taken, and copied whole.
    ASSERT_EQ(::truncate(huge.c_str(), 16 << 20), 0);
    ASSERT_EQ(service.LoadPptable(*device, huge.c_str()), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(c_firmware), std::string(16 << 20, '\0'));
}

}  // namespace
