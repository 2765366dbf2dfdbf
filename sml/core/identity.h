#pragma once
// What a GPU function is called and which product family (brand) it belongs
// to. The brand decides which feature tables, value ranges and refusals apply.
// The driver usually says both: a card name attribute and the chip's ISA
// version; these tables turn the ISA version into the brand and, when the
// driver says nothing, give name and brand from the PCI device id.

#include "qvsml.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace qvsml {

// ISA major version to brand.
inline const std::unordered_map<int, QvSmlDeviceBrand> c_isaBrandMap = {
    {0, QV_SML_BRAND_QVP},
    {10, QV_SML_BRAND_QVR},
    {15, QV_SML_BRAND_QVR},
    {16, QV_SML_BRAND_QVR},
    {20, QV_SML_BRAND_ISA20},
};

// ISA (major, minor) pairs of the W series: brand 4 whatever c_isaBrandMap says.
inline const std::unordered_map<int, std::unordered_set<int>> c_wSeriesIsaVersionMap = {
    {10, {89}},
    {15, {1, 3, 5, 21, 23}},
};

// PCI device id to model name: each model's physical function, and its virtual
// function named with " VF".
inline const std::unordered_map<uint32_t, std::string> c_deviceNameMap = {
    {0x0A01, "QVP110"},     {0x0A18, "QVP110 VF"},
    {0x0A03, "QVP110V"},    {0x0A19, "QVP110V VF"},
    {0x0A07, "QVP110E"},    {0x0A1B, "QVP110E VF"},
    {0x4083, "QVP160"},     {0x409B, "QVP160 VF"},
    {0x4001, "QVR310"},     {0x4019, "QVR310 VF"},
    {0x4040, "QVR310X"},    {0x4058, "QVR310X VF"},
    {0x4011, "QVR310-P"},   {0x4029, "QVR310-P VF"},
    {0x4002, "QVR310-E"},   {0x401A, "QVR310-E VF"},
    {0x4000, "QVR350"},     {0x4018, "QVR350 VF"},
    {0x4004, "QVR350-P"},   {0x401C, "QVR350-P VF"},
    {0x4006, "QVR350-PL"},  {0x401E, "QVR350-PL VF"},
    {0x4007, "QVR350-E"},   {0x401F, "QVR350-E VF"},
    {0x4020, "QVR380"},     {0x4038, "QVR380 VF"},
    {0x4081, "QVR120"},     {0x4099, "QVR120 VF"},
    {0x4080, "QVR130"},     {0x4098, "QVR130 VF"},
    {0x4100, "QVP190-A"},   {0x4118, "QVP190-A VF"},
    {0x4101, "QVP190-B"},   {0x4119, "QVP190-B VF"},
    {0x4140, "QVR410-A"},   {0x4158, "QVR410-A VF"},
    {0x4180, "QVR410-AL"},  {0x4198, "QVR410-AL VF"},
    {0x4188, "QVR410-PL"},  {0x41A0, "QVR410-PL VF"},
    {0x4200, "QVR410U"},    {0x4218, "QVR410U VF"},
    {0x41B0, "QVW210V1"},   {0x41C8, "QVW210V1 VF"},
    {0x41BB, "QVW210V2"},   {0x41D0, "QVW210V2 VF"},
    {0x41C0, "QVW220V1"},   {0x41D8, "QVW220V1 VF"},
    {0x41E0, "QVW220V1L"},  {0x41F8, "QVW220V1L VF"},
    {0x41E7, "QVW220VPL"},  {0x41FF, "QVW220VPL VF"},
    {0x40A0, "QVW120"},     {0x40B8, "QVW120 VF"},
};

// PCI device id to brand, for devices whose ISA version decides nothing. Not
// the same ids as c_deviceNameMap: 0x4011, 0x4002, 0x401C and 0x401F have a
// name but no brand; 0x7801, 0x7819, 0x7881 and 0x7899 a brand but no name.
inline const std::unordered_map<uint32_t, QvSmlDeviceBrand> c_deviceBrandMap = {
    {0x0A01, QV_SML_BRAND_QVP}, {0x0A18, QV_SML_BRAND_QVP}, {0x0A03, QV_SML_BRAND_QVP},
    {0x0A19, QV_SML_BRAND_QVP}, {0x0A07, QV_SML_BRAND_QVP}, {0x0A1B, QV_SML_BRAND_QVP},

    {0x4083, QV_SML_BRAND_QVR}, {0x409B, QV_SML_BRAND_QVR}, {0x4001, QV_SML_BRAND_QVR},
    {0x4019, QV_SML_BRAND_QVR}, {0x4040, QV_SML_BRAND_QVR}, {0x4058, QV_SML_BRAND_QVR},
    {0x4004, QV_SML_BRAND_QVR}, {0x4029, QV_SML_BRAND_QVR}, {0x4006, QV_SML_BRAND_QVR},
    {0x401E, QV_SML_BRAND_QVR}, {0x4007, QV_SML_BRAND_QVR}, {0x401A, QV_SML_BRAND_QVR},
    {0x4000, QV_SML_BRAND_QVR}, {0x4018, QV_SML_BRAND_QVR}, {0x4020, QV_SML_BRAND_QVR},
    {0x4038, QV_SML_BRAND_QVR}, {0x4081, QV_SML_BRAND_QVR}, {0x4099, QV_SML_BRAND_QVR},
    {0x4080, QV_SML_BRAND_QVR}, {0x4098, QV_SML_BRAND_QVR}, {0x7801, QV_SML_BRAND_QVR},
    {0x7819, QV_SML_BRAND_QVR}, {0x7881, QV_SML_BRAND_QVR}, {0x7899, QV_SML_BRAND_QVR},
    {0x4100, QV_SML_BRAND_QVR}, {0x4118, QV_SML_BRAND_QVR}, {0x4101, QV_SML_BRAND_QVR},
    {0x4119, QV_SML_BRAND_QVR}, {0x4140, QV_SML_BRAND_QVR}, {0x4158, QV_SML_BRAND_QVR},
    {0x4180, QV_SML_BRAND_QVR}, {0x4198, QV_SML_BRAND_QVR}, {0x4188, QV_SML_BRAND_QVR},
    {0x41A0, QV_SML_BRAND_QVR}, {0x4200, QV_SML_BRAND_QVR}, {0x4218, QV_SML_BRAND_QVR},

    {0x40A0, QV_SML_BRAND_QVW}, {0x40B8, QV_SML_BRAND_QVW}, {0x41B0, QV_SML_BRAND_QVW},
    {0x41C8, QV_SML_BRAND_QVW}, {0x41BB, QV_SML_BRAND_QVW}, {0x41D0, QV_SML_BRAND_QVW},
    {0x41C0, QV_SML_BRAND_QVW}, {0x41D8, QV_SML_BRAND_QVW}, {0x41E0, QV_SML_BRAND_QVW},
    {0x41F8, QV_SML_BRAND_QVW}, {0x41E7, QV_SML_BRAND_QVW}, {0x41FF, QV_SML_BRAND_QVW},
};

// Page-table memory in bytes that the device registry hands to the process
// list, by the brand of the device with the lowest id. Brand 3 has no row; see
// GetPageTableUsage.
inline const std::unordered_map<QvSmlDeviceBrand, uint64_t> s_pageTableUsageMap = {
    {QV_SML_BRAND_QVP, 0xC00000},     // 12 MiB
    {QV_SML_BRAND_QVR, 0x8000000},    // 128 MiB
    {QV_SML_BRAND_QVW, 0x8000000},
    {QV_SML_BRAND_UNKNOWN, 0x8000000},
};

// The brand of a device: a W-series ISA pair gives 4; else the ISA major
// version's row; else the PCI device id's row; else 0. A device whose ISA
// version could not be read passes major -1.
QvSmlDeviceBrand GetDeviceBrandByIsa(int isaMajor, int isaMinor, uint32_t pciDeviceId);

// The model name of a PCI device id, or IntToHexString of the id ("0x7801")
// when it has no row.
std::string GetDeviceNameById(uint32_t pciDeviceId);

// s_pageTableUsageMap of the brand; a brand without a row (3) gets 128 MiB, the
// size of every other brand but the QVP110 boards.
uint64_t GetPageTableUsage(QvSmlDeviceBrand brand);

// Brands 2 and 4: the families whose driver offers the board and die controls
// of the later chips (fan, CGCG, security policy, the second board power form).
inline bool IsBrandTwoOrFour(QvSmlDeviceBrand brand) { return brand == QV_SML_BRAND_QVR || brand == QV_SML_BRAND_QVW; }

}  // namespace qvsml
