/*
 * Groups the devices the library reports by the serial number of the PCI node directly above each
 * one in sysfs. Detect asks the library for each device's bus address and resolves its sysfs
 * folder. It takes the folder one level up as the parent and reads that parent's 4096-byte
 * configuration space. ParseSerialNumber then walks the space's PCIe extended capability list for
 * the Device Serial Number. Devices under a root-complex folder, or whose parent yields no serial,
 * are left out; the rest are appended under their parent's serial in ascending device id.
 */
#include "tool/run/switch_map.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <spdlog/spdlog.h>

#include "qvsml.h"
#include "qvsml/host_root.h"

namespace qvdiag {

namespace {

const std::string c_deviceSearchPath = "/sys/bus/pci/devices";
constexpr size_t c_configSize = 4096;
constexpr uint32_t c_extendedCapabilityStart = 0x100;
constexpr uint32_t c_extendedCapabilityLast = 0xFFC;
constexpr uint32_t c_serialNumberCapability = 3;
// Bounds the walk, so a capability list whose next pointers loop back still ends after 100
// entries.
constexpr int c_maxCapabilities = 100;
// A PCI address such as 0000:3a:00.0 is longer; a root-complex folder such as
// pci0000:00 is not.
constexpr size_t c_rootComplexNameMax = 11;

// Little-endian 32-bit read; callers keep offset + 3 inside the 4096 bytes (offset at most 0xFFC
// gives 0xFFF).
uint32_t Word(const unsigned char* config, uint32_t offset) {
    return static_cast<uint32_t>(config[offset]) | static_cast<uint32_t>(config[offset + 1]) << 8 |
           static_cast<uint32_t>(config[offset + 2]) << 16 | static_cast<uint32_t>(config[offset + 3]) << 24;
}

}  // namespace

QvDiagSwitchMap QvSwitchMap::Detect() {
    QvDiagSwitchMap switches;
    const int count = qvSmlGetDeviceCount();
    for (int id = 0; id < count; ++id) {
        QvSmlDeviceInfo info{};
        if (qvSmlGetDeviceInfo(static_cast<unsigned>(id), &info) != QV_SML_SUCCESS) {
            spdlog::warn("DetectVswitch qvSmlGetDeviceInfo failed, device id {}", id);
            continue;
        }
        // The library field may lack its terminating NUL, so the copy stops at the field's size.
        std::string bdf(info.bdfId, strnlen(info.bdfId, sizeof info.bdfId));
        // For example, /sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0 gives the parent
        // 0000:00:01.0, which is 12 characters long and is kept.
        const std::string parent = ExtractParentNode(GetRealPath(bdf));
        if (parent.size() <= c_rootComplexNameMax) continue;
        const std::string serial = GetParentNodeSn(parent);
        spdlog::info("DetectVswitch device id: {}, parent node sn: {}", id, serial);
        // Devices sharing a serial land in one list; the ascending loop keeps each list in
        // device-id order.
        if (!serial.empty()) switches[serial].push_back(id);
    }
    return switches;
}

std::string QvSwitchMap::GetRealPath(const std::string& bdf) {
    const std::string path = qvsml::HostPath(c_deviceSearchPath + "/" + bdf);
    char resolved[PATH_MAX];
    // realpath follows the sysfs device link into the devices tree, where the parent folder
    // becomes part of the path.
    if (!realpath(path.c_str(), resolved)) return path;
    return resolved;
}

// For example, "/a/b/c" gives "b"; "/a/b" gives "" because the second-to-last slash is at index 0.
// Checking last == 0 first keeps last - 1 from wrapping.
std::string QvSwitchMap::ExtractParentNode(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return "";
    const size_t before = path.rfind('/', last - 1);
    if (before == std::string::npos || before == 0) return "";
    return path.substr(before + 1, last - before - 1);
}

std::string QvSwitchMap::GetParentNodeSn(const std::string& parent) {
    const std::string hostFile = c_deviceSearchPath + "/" + parent + "/config";
    std::ifstream file(qvsml::HostPath(hostFile), std::ios::binary);
    if (!file) {
        spdlog::warn("DetectVswitch Failed to open config file: {}", hostFile);
        return "";
    }
    unsigned char config[c_configSize] = {};
    file.read(reinterpret_cast<char*>(config), c_configSize);
    const std::streamsize got = file.gcount();
    // The walk may read any offset up to 0xFFF, so a short file is rejected instead of being
    // parsed against the zero fill.
    if (got < static_cast<std::streamsize>(c_configSize)) {
        spdlog::warn("DetectVswitch read config file: {}, only {} bytes read (expected 4096)", hostFile, got);
        return "";
    }
    return ParseSerialNumber(config);
}

std::string QvSwitchMap::ParseSerialNumber(const unsigned char* config) {
    uint32_t offset = c_extendedCapabilityStart;
    for (int examined = 0; examined < c_maxCapabilities; ++examined) {
        // A next pointer of 0, or one outside the extended space, ends the walk.
        if (offset < c_extendedCapabilityStart || offset > c_extendedCapabilityLast) break;
        const uint32_t header = Word(config, offset);
        // Nothing but a version: the list is empty.
        if ((header & ~0x000F0000u) == 0) break;
        // The low 16 bits hold the capability id; bits 16 to 19 hold the version.
        if ((header & 0xFFFF) == c_serialNumberCapability) {
            // The serial's two halves lie at +4 (lower) and +8 (upper); the
            // capability may end at the last word, so +8 is read only when
            // it is inside the space.
            if (offset + 12 > c_configSize) break;
            char text[17];
            // The upper half is printed first: lower 0x89abcdef and upper 0x01234567 give
            // "0123456789abcdef". The buffer holds 16 digits plus the NUL.
            std::snprintf(text, sizeof text, "%08x%08x", Word(config, offset + 8), Word(config, offset + 4));
            return text;
        }
        // Bits 20 to 31 hold the next offset; for example, header 0x14810001 continues at 0x148.
        offset = header >> 20;
    }
    return "";
}

}  // namespace qvdiag
