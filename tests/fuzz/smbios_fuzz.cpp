// The SMBIOS walk of the PCIe service's slot lookup over a crafted table: the
// first two bytes are the bus and the device/function of the device looked up,
// the rest the table. The walk answers found (0), no such slot (3) or a damaged
// table (4), and never reads outside the table (ASan sees any byte past it,
// since the table is copied into a buffer of exactly its size).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sml/services/pcie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t bdf = (static_cast<uint32_t>(data[0]) << 8) | data[1];
    const std::vector<unsigned char> table(data + 2, data + size);
    uint32_t slot = 0;
    const QvSmlReturn ret = qvsml::QvPcie::DecodeDmi(table, bdf, &slot);
    if (ret != QV_SML_SUCCESS && ret != QV_SML_NOT_SUPPORTED && ret != QV_SML_SYSFS_ERROR) {
        std::fprintf(stderr, "SMBIOS walk returned %d\n", static_cast<int>(ret));
        std::abort();
    }
    return 0;
}
