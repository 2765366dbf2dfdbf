/*
 * Looks up a device's brand, model name and page-table size in the tables of identity.h; each
 * lookup falls back to a fixed answer when its key has no row.
 */
#include "sml/core/identity.h"

#include "sml/core/number_text.h"

namespace qvsml {

// The W-series pairs are tested first because they share ISA majors with c_isaBrandMap: (15, 3)
// gives QVW, (15, 2) gives QVR, and (-1, _, 0x41B0) falls through to the PCI id row and gives QVW.
QvSmlDeviceBrand GetDeviceBrandByIsa(int isaMajor, int isaMinor, uint32_t pciDeviceId) {
    auto wSeries = c_wSeriesIsaVersionMap.find(isaMajor);
    if (wSeries != c_wSeriesIsaVersionMap.end() && wSeries->second.count(isaMinor)) return QV_SML_BRAND_QVW;
    auto byIsa = c_isaBrandMap.find(isaMajor);
    if (byIsa != c_isaBrandMap.end()) return byIsa->second;
    auto byId = c_deviceBrandMap.find(pciDeviceId);
    if (byId != c_deviceBrandMap.end()) return byId->second;
    return QV_SML_BRAND_UNKNOWN;
}

std::string GetDeviceNameById(uint32_t pciDeviceId) {
    auto it = c_deviceNameMap.find(pciDeviceId);
    if (it != c_deviceNameMap.end()) return it->second;
    return IntToHexString(static_cast<int>(pciDeviceId));
}

uint64_t GetPageTableUsage(QvSmlDeviceBrand brand) {
    auto it = s_pageTableUsageMap.find(brand);
    // Brand 3 has no row and gets 0x8000000, which is 128 MiB.
    return it != s_pageTableUsageMap.end() ? it->second : 0x8000000;
}

}  // namespace qvsml
