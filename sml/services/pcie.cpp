/*
 * Reads a device's PCIe link from driver texts, from the standard PCI attributes of the device and
 * its parent directory, and from the host's SMBIOS table, and writes the link generation and delay
 * through die-0 files. The text helpers throw QvSmlReturn codes, which GetPcieInfo,
 * GetPcieMaxLinkSpeedWidth and GetPciDelay catch and return. SetPciSpeed relies on
 * GetPcieMaxLinkInfo, which in turn uses CheckVmType and the two maxima reads. GetPcieThroughput
 * is a view of GetPcieBandwidth.
 */
#include "sml/services/pcie.h"

#include "sml/core/attributes.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"

namespace qvsml {
namespace {

// SMBIOS system slot structure (type 9): slot id word at 0x09, bus at 0x0F,
// device/function at 0x10. A shorter formatted area has no bus and device.
constexpr unsigned char c_dmiSystemSlotType = 9;
constexpr size_t c_dmiSlotIdOffset = 0x09;
constexpr size_t c_dmiBusOffset = 0x0F;
constexpr size_t c_dmiDevFnOffset = 0x10;
// A slot structure must reach through the device/function byte at 0x10, so its formatted area
// needs at least 0x11 bytes.
constexpr size_t c_dmiSlotMinLength = c_dmiDevFnOffset + 1;

struct QvSpeedGen {
    float speed;
    uint32_t gen;
};
// MaxGenOfSpeed compares floats exactly: a reported 8.0 matches generation 3, but 7.9 gives 0.
constexpr QvSpeedGen c_speedGenTable[] = {{2.5f, 1}, {5.0f, 2}, {8.0f, 3}, {16.0f, 4}, {32.0f, 5}};

// Standard PCI attributes of a device or bridge directory.
constexpr const char* c_maxLinkSpeedFile = "max_link_speed";
constexpr const char* c_maxLinkWidthFile = "max_link_width";
// Files of the die-0 interface directory without an opcode.
constexpr const char* c_setPciSpeedFile = "setpcispeed";
constexpr const char* c_getPciDelayFile = "showpcidelay";
constexpr const char* c_setPciDelayFile = "setpcidelay";

// The first line of a text; throws 4 when it has none.
std::string FirstLine(std::string_view text) {
    QvLines lines(text);
    const std::string_view* line = lines.Next();
    if (!line) throw QV_SML_SYSFS_ERROR;
    return std::string(*line);
}

}  // namespace

// Copies the SMBIOS path into a member; GetDeviceSlot reads that member rather than the constant.
QvPcie::QvPcie() : m_dmiFile(c_dmiFile) {}

float QvPcie::GetSpeed(std::string_view text) {
    const std::string line = FirstLine(text);
    // An empty line, or one not starting with a digit such as "Unknown", gives 0.0 without
    // throwing.
    if (line.empty() || line[0] < '0' || line[0] > '9') return 0.0f;
    const size_t blank = line.find(' ');
    // The number must be followed by a blank: "16.0 GT/s" gives 16.0, while a bare "16.0" throws
    // QV_SML_SYSFS_ERROR.
    if (blank == std::string::npos) throw QV_SML_SYSFS_ERROR;
    return qvsml::stof(line.substr(0, blank));
}

uint32_t QvPcie::GetWidth(std::string_view text) {
    return static_cast<uint32_t>(qvsml::stoi(FirstLine(text), 0));
}

QvSmlReturn QvPcie::GetPcieInfo(const IQvDevice& device, QvSmlPcieInfo* info) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    QvSmlReturn rc = device.FetchDriverData(0, SELVO_SMI_PCICURRENTLINKSPEED, text);
    if (rc != QV_SML_SUCCESS) return rc;
    try {
        info->linkSpeed = GetSpeed(text);
        // The same buffer is reused for the width text; the speed is already stored in info, so a
        // failed width read leaves info half filled.
        rc = device.FetchDriverData(0, SELVO_SMI_PCICURRENTLINKWIDTH, text);
        if (rc != QV_SML_SUCCESS) return rc;
        info->linkWidth = GetWidth(text);
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPcie::GetPcieMaxLinkSpeedWidth(const std::string& dir, float& speed, uint32_t& width) {
    const QvAttributes attributes(dir);
    std::string text;
    try {
        QvSmlReturn rc = attributes.Read(c_maxLinkSpeedFile, text);
        if (rc != QV_SML_SUCCESS) return rc;
        speed = GetSpeed(text);
        // A maximum that does not start with a digit ("Unknown", garbage) or lies
        // below 1 GT/s is not a speed: report it rather than assume the fastest
        // generation, which would let SetPciSpeed ask for more than the link has.
        if (!(speed >= 1.0f)) return QV_SML_SYSFS_ERROR;
        rc = attributes.Read(c_maxLinkWidthFile, text);
        if (rc != QV_SML_SUCCESS) return rc;
        width = GetWidth(text);
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

bool QvPcie::IsVmHost(const std::string& text) {
    QvLines lines(text);
    const std::string_view* first = lines.Next();
    // Only a first line exactly equal to "guest" marks a guest; an empty text counts as a host.
    return !first || *first != "guest";
}

bool QvPcie::CheckVmType(const IQvDevice& device) {
    // A PF counts as a host without asking the driver, and a failed "showvmtype" read counts as
    // not a host.
    if (device.IsPf()) return true;
    std::string text;
    if (device.FetchDriverData(0, SELVO_SMI_SHOWVMTYPE, text) != QV_SML_SUCCESS) return false;
    return IsVmHost(text);
}

QvSmlReturn QvPcie::GetPcieMaxLinkInfo(const IQvDevice& device, QvSmlPcieInfo* info) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // A guest gets 0.0 and 0 with success, not an error, so callers cannot tell this apart from a
    // real read by the return code.
    if (!CheckVmType(device)) {
        info->linkSpeed = 0.0f;
        info->linkWidth = 0;
        return QV_SML_SUCCESS;
    }
    const std::string& deviceDir = device.GetDeviceDir();
    // The bridge is taken as the parent of the resolved path, so ".../0000:00:01.0/0000:01:00.0"
    // gives the bridge ".../0000:00:01.0".
    const std::string devicePath = RealHostPath(deviceDir);
    if (devicePath.empty()) return QV_SML_PCI_BRIDGE_FAILED;
    const size_t slash = devicePath.rfind('/');
    const std::string bridgeDir = slash == std::string::npos ? std::string() : devicePath.substr(0, slash);

    float deviceSpeed = 0.0f, bridgeSpeed = 0.0f;
    uint32_t deviceWidth = 0, bridgeWidth = 0;
    QvSmlReturn rc = GetPcieMaxLinkSpeedWidth(deviceDir, deviceSpeed, deviceWidth);
    if (rc != QV_SML_SUCCESS) return rc;
    rc = GetPcieMaxLinkSpeedWidth(bridgeDir, bridgeSpeed, bridgeWidth);
    if (rc != QV_SML_SUCCESS) return rc;
    // Speed and width are each the lower end taken separately: a device at 16.0 GT/s x8 behind a
    // bridge at 8.0 GT/s x16 gives 8.0 and 8.
    info->linkSpeed = deviceSpeed < bridgeSpeed ? deviceSpeed : bridgeSpeed;
    info->linkWidth = deviceWidth < bridgeWidth ? deviceWidth : bridgeWidth;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPcie::GetPcieBandwidth(const IQvDevice& device, QvSmlPcieBandwidth* bandwidth) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(0, SELVO_SMI_SHOWUPSTREAMBANDWIDTH, text);
    if (rc != QV_SML_SUCCESS) return rc;
    int* v = bandwidth->values;
    // The six lines fill values[0] to values[5] in order, each through ProcessValueByColon.
    return ParseLines<int>(text, ProcessValueByColon, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}

QvSmlReturn QvPcie::GetPcieThroughput(const IQvDevice& device, QvSmlPcieThroughput* throughput) {
    QvSmlPcieBandwidth bandwidth{};
    const QvSmlReturn rc = GetPcieBandwidth(device, &bandwidth);
    if (rc != QV_SML_SUCCESS) return rc;
    // Throughput takes the first and third bandwidth values, cast to unsigned.
    throughput->values[0] = static_cast<uint32_t>(bandwidth.values[0]);
    throughput->values[1] = static_cast<uint32_t>(bandwidth.values[2]);
    return QV_SML_SUCCESS;
}

uint32_t QvPcie::MaxGenOfSpeed(float speed) {
    for (const auto& entry : c_speedGenTable) {
        if (entry.speed == speed) return entry.gen;
    }
    return 0;
}

QvSmlReturn QvPcie::SetPciSpeed(const IQvDevice& device, QvSmlPciGen gen) {
    if (device.IsVf() || device.GetDeviceBrand() != QV_SML_BRAND_QVP) return QV_SML_NOT_SUPPORTED;
    QvSmlPcieInfo maxLink{};
    const QvSmlReturn rc = GetPcieMaxLinkInfo(device, &maxLink);
    if (rc != QV_SML_SUCCESS) return rc;
    const auto wanted = static_cast<uint32_t>(gen);
    // Generation 0 is refused, and so is any generation above the one matching the maximum speed,
    // so an 8.0 GT/s maximum lets only 1 to 3 pass. A maximum that matches no table entry gives 0,
    // which refuses every generation.
    if (wanted == 0 || wanted > MaxGenOfSpeed(maxLink.linkSpeed)) return QV_SML_INVALID_INPUT;
    // Writes the generation number itself to "setpcispeed".
    return QvAttributes::OfDie(device, 0).Write(c_setPciSpeedFile, wanted);
}

QvSmlReturn QvPcie::GetPciDelay(const IQvDevice& device, uint32_t* delay) {
    if (device.IsVf() || device.GetDeviceBrand() != QV_SML_BRAND_QVP) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(device, 0).Read(c_getPciDelayFile, text);
    if (rc != QV_SML_SUCCESS) return rc;
    try {
        // A value after a colon, in decimal.
        const std::string line = FirstLine(text);
        const auto colon = line.find(':');
        // A first line such as "delay: 200" gives 200; a first line without a colon gives
        // QV_SML_SYSFS_ERROR.
        if (colon == std::string::npos) return QV_SML_SYSFS_ERROR;
        *delay = static_cast<uint32_t>(qvsml::stoi(line.substr(colon + 1), 10));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPcie::SetPciDelay(const IQvDevice& device, uint32_t delay) {
    if (device.IsVf() || device.GetDeviceBrand() != QV_SML_BRAND_QVP) return QV_SML_NOT_SUPPORTED;
    // Both bounds are inclusive.
    if (delay < c_minPciDelay || delay > c_maxPciDelay) return QV_SML_INVALID_INPUT;
    return QvAttributes::OfDie(device, 0).Write(c_setPciDelayFile, delay);
}

QvSmlReturn QvPcie::DecodeDmi(const std::vector<unsigned char>& table, uint32_t bdf, uint32_t* slot) {
    // The bdf keeps the bus in bits 8-15 and the device in bits 3-7, and the function bits are
    // ignored; 0x0108 is bus 1, device 1.
    const unsigned bus = (bdf >> 8) & 0xFF;
    const unsigned deviceNumber = (bdf >> 3) & 0x1F;
    const size_t size = table.size();
    size_t pos = 0;
    while (pos < size) {
        const unsigned char type = table[pos];
        // A type byte at the very end with no length byte after it counts as a damaged table.
        if (pos + 1 >= size) return QV_SML_SYSFS_ERROR;
        const size_t length = table[pos + 1];
        // The formatted area must hold its own header and lie inside the table.
        if (length < 2 || length > size - pos) return QV_SML_SYSFS_ERROR;
        if (type == c_dmiSystemSlotType && length >= c_dmiSlotMinLength) {
            const unsigned slotBus = table[pos + c_dmiBusOffset];
            // The device/function byte keeps the device number in its top five bits, the same
            // split as the bdf decoding above.
            const unsigned slotDevice = static_cast<unsigned>(table[pos + c_dmiDevFnOffset]) >> 3;
            // Only the bus and device must match; the slot id is then the little-endian word at
            // 0x09, so bytes 0x03 0x00 give 3.
            if (slotBus == bus && slotDevice == deviceNumber) {
                *slot = static_cast<uint32_t>(table[pos + c_dmiSlotIdOffset]) |
                        (static_cast<uint32_t>(table[pos + c_dmiSlotIdOffset + 1]) << 8);
                return QV_SML_SUCCESS;
            }
        }
        // The string set follows the formatted area and ends with two zero bytes.
        size_t i = pos + length;
        while (i + 1 < size && !(table[i] == 0 && table[i + 1] == 0)) ++i;
        // Running off the end without the double-zero terminator counts as a damaged table.
        if (i + 1 >= size) return QV_SML_SYSFS_ERROR;
        pos = i + 2;
    }
    // An empty table, or a walk through the whole table without a match, gives
    // QV_SML_NOT_SUPPORTED.
    return QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvPcie::GetDeviceSlot(const IQvDevice& device, uint32_t* slot) {
    std::string bytes;
    const QvSmlReturn rc = ReadHostFile(m_dmiFile, bytes);
    if (rc != QV_SML_SUCCESS) return rc;
    // The bytes are copied into unsigned chars so that DecodeDmi reads values 0 to 255 rather than
    // signed chars.
    const std::vector<unsigned char> table(bytes.begin(), bytes.end());
    return DecodeDmi(table, device.GetBdfIdUint(), slot);
}

}  // namespace qvsml
