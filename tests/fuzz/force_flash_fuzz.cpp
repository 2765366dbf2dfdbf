// Images and board SKU registers through the force flash, against a fake host
// (driver module loaded, BAR 5 assigned) and a fake BAR 5 whose serial-flash
// controller fails a few dozen accesses after the SKU check, so that an image
// that passes every check erases one sector and stops there (a whole flash
// would take seconds).
//
// Input: one byte choosing the image length, the SKU pointer register, the
// register it points to (upper 16 bits: the board's SKU word), then the
// image's first bytes (its SKU id is the word at 0x7C), padded with 0xFF.
//   length byte % 4: 0 the flash's size (2 MiB), 1 the input as it is,
//                    2 2 MiB + 1 + the byte / 4, 3 2 MiB - 1 - the byte / 4
//
// Nothing may be erased unless the image fills the flash exactly and its SKU
// matches the board's; a refusal sets its status.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "sml/core/wait_times.h"
#include "sml/services/device_force_flash.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_spi_flash.h"

namespace {

using qvtest::QvFakeSpiFlash;

constexpr const char* c_bdf = "0000:13:00.0";
constexpr const char* c_pciDir = "/sys/bus/pci/devices/0000:13:00.0";
constexpr std::uint64_t c_barBase = 0xf0000000;
constexpr std::uint32_t c_skuPointerReg = 0x4000018;
constexpr std::uint32_t c_skuValueOffset = 0x4000004;
// Accesses allowed after the SKU check: enough to erase the first sector.
constexpr unsigned long c_accessesAfterCheck = 60;

// Image SKU id -> the board's SKU word.
constexpr std::pair<std::uint32_t, std::uint32_t> c_skus[] = {
    {0x20101, 0x4000}, {0x20102, 0x4001}, {0x20103, 0x4080}, {0x20104, 0x4081},
    {0x20105, 0x4083}, {0x20106, 0x4040}, {0x20107, 0x4020}};

// The function's BARs: BAR 0 and BAR 5 assigned, as memory BARs of 512 KiB.
std::string ResourceText() {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        const std::uint64_t start = i == 5 ? c_barBase : (i == 0 ? 0xe0000000ULL : 0);
        char line[80];
        std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(start),
                      static_cast<unsigned long long>(start ? start + QvFakeSpiFlash::c_barSize - 1 : 0),
                      start ? 0x40200ULL : 0ULL);
        text += line;
    }
    return text;
}

struct World {
    qvtest::QvFakeHost host;
    QvFakeSpiFlash bar{c_barBase};
    qvfuzz::QvCallerFile image{host, "vbios.bin"};
    qvsml::QvScopedWaitTimes times{{.flashCommand = std::chrono::milliseconds(0)}};
    qvsml::QvDeviceForceFlash service;

    World() {
        host.File("/proc/modules", "selvo 4096 0 - Live 0x0\n")
            .File(std::string(c_pciDir) + "/resource", ResourceText())
            .File(std::string(c_pciDir) + "/config", std::string(64, '\0'))
            .Dir("/run/lock");
    }
};

std::size_t ImageSize(std::uint8_t choice, std::size_t inputSize) {
    switch (choice % 4) {
        case 0: return QvFakeSpiFlash::c_flashSize;
        case 1: return inputSize;
        case 2: return QvFakeSpiFlash::c_flashSize + 1 + choice / 4;
        default: return QvFakeSpiFlash::c_flashSize - 1 - choice / 4;
    }
}

// What the checks must decide: 0 when the image may be flashed, else the status.
unsigned Expected(const std::string& image, std::uint32_t boardWord) {
    if (image.size() != QvFakeSpiFlash::c_flashSize) return 1;
    for (const auto& [id, word] : c_skus)
        if (id == qvfuzz::WordAt(image, 0x7C)) return (boardWord >> 16) == word ? 0 : 3;
    return 8;
}

[[noreturn]] void Fail(const char* what, int ret, unsigned status, unsigned expected) {
    std::fprintf(stderr, "%s: returned %d, status %u, expected status %u\n", what, ret, status, expected);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    qvfuzz::QvFuzzInput in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::uint32_t pointer = in.Word();
    const std::uint32_t boardWord = in.Word();
    std::string image(in.Rest());
    image.resize(ImageSize(choice, image.size()), '\xFF');
    world.image.Write(image);

    // The index window takes 32-bit register numbers and the fake drops bit 0:
    // the board word lies where the library's second read lands.
    QvFakeSpiFlash& bar = world.bar;
    const std::uint32_t boardReg = static_cast<std::uint32_t>(pointer + c_skuValueOffset) & ~1u;
    bar.indexed.clear();
    bar.indexed[c_skuPointerReg] = pointer;
    bar.indexed[boardReg] = boardWord;
    const bool boardReadable = boardReg != c_skuPointerReg;

    QvSmlDeviceInfo info{};
    std::snprintf(info.bdfId, sizeof info.bdfId, "%s", c_bdf);
    QvSmlVbiosForceFlashReturn result{};
    result.status = 77;
    const unsigned erasesBefore = bar.erases;
    // The SKU check takes at most four accesses; the flash stops soon after.
    bar.failFromAccess = bar.accesses + 4 + c_accessesAfterCheck;
    const QvSmlReturn ret = world.service.ForceFlashVbios(info, world.image.Path().c_str(), &result);
    if (!qvfuzz::KnownCode(ret)) Fail("force flash", ret, result.status, 0);

    const unsigned expected = Expected(image, boardWord);
    const bool erased = bar.erases != erasesBefore;
    const bool refusal = result.status == 1 || result.status == 3 || result.status == 8;
    if (expected == 1 || expected == 8) {
        if (erased || ret == QV_SML_SUCCESS || result.status != expected)
            Fail("image refused", ret, result.status, expected);
    } else if (expected == 3 && boardReadable) {
        if (erased || ret != QV_SML_INVALID_INPUT || result.status != 3)
            Fail("board of another SKU", ret, result.status, expected);
    } else if (expected == 0 && boardReadable) {
        if (!erased || ret == QV_SML_SUCCESS || refusal)
            Fail("image that matches the board", ret, result.status, expected);
    } else if (erased && refusal) {
        Fail("erased, then refused", ret, result.status, expected);
    }
    return 0;
}
