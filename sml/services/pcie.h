#pragma once
// QvPcie: a device's PCIe link. The current speed and width as the kernel
// driver reports them; the maximum the link can reach (the lower of the
// device's and its upstream bridge's maxima); the driver's upstream bandwidth
// counters and a throughput pair taken from them; the physical slot from the
// firmware's SMBIOS table; and, on brand-1 devices, the target link generation
// and the driver's PCIe delay value.
//
// Stateless but for the SMBIOS table path. GetDeviceSlot is a plain member
// function that the C API calls directly; every other operation is virtual.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvsml/pcie.h"
#include "qvsml/return.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// The firmware's SMBIOS table (host path), read as raw bytes for the slot id.
inline const std::string c_dmiFile = "/sys/firmware/dmi/tables/DMI";

class QvPcie {
public:
    QvPcie();
    virtual ~QvPcie() = default;

    // Current link of die 0: speed from "pcicurrentlinkspeed", width from
    // "pcicurrentlinkwidth". 3 for a virtual function.
    virtual QvSmlReturn GetPcieInfo(const IQvDevice& device, QvSmlPcieInfo* info);
    // The lower of the device's and its bridge's maximum speed and width; 0.0 and
    // 0 for a device that is not a virtualisation host. 25 when the device
    // directory cannot be resolved; 4 when a maximum cannot be read.
    virtual QvSmlReturn GetPcieMaxLinkInfo(const IQvDevice& device, QvSmlPcieInfo* info);
    // Values 1 and 3 of the upstream bandwidth text.
    virtual QvSmlReturn GetPcieThroughput(const IQvDevice& device, QvSmlPcieThroughput* throughput);
    // The six lines of "showupstreambandwidth" in order; 4 for fewer lines.
    virtual QvSmlReturn GetPcieBandwidth(const IQvDevice& device, QvSmlPcieBandwidth* bandwidth);
    // Brand 1 only: writes the target generation (1 up to the link's maximum).
    virtual QvSmlReturn SetPciSpeed(const IQvDevice& device, QvSmlPciGen gen);
    // Brand 1 only: the driver's PCIe delay value.
    virtual QvSmlReturn GetPciDelay(const IQvDevice& device, uint32_t* delay);
    // Brand 1 only: delay 1 to 10000.
    virtual QvSmlReturn SetPciDelay(const IQvDevice& device, uint32_t delay);

    // The slot id of the SMBIOS system-slot structure whose bus and device
    // number are the device's; 3 when none, 4 for an unreadable or damaged table.
    QvSmlReturn GetDeviceSlot(const IQvDevice& device, uint32_t* slot);

    static constexpr uint32_t c_minPciDelay = 1;
    static constexpr uint32_t c_maxPciDelay = 10000;

    // The maximum generation of a link speed in GT/s: 2.5, 5.0, 8.0, 16.0 and
    // 32.0 give 1 to 5 (exact match); any other speed gives 0.
    static uint32_t MaxGenOfSpeed(float speed);
    // Walks an SMBIOS table for the system slot of bus and device number. Never
    // reads outside the table.
    static QvSmlReturn DecodeDmi(const std::vector<unsigned char>& table, uint32_t bdf, uint32_t* slot);

private:
    // Speed line: "16.0 GT/s PCIe" gives 16.0; a line that does not start with
    // a digit gives 0.0. Throws 4 for no line, no blank or no number.
    static float GetSpeed(std::string_view text);
    // Width line: the whole line with automatic base. Throws 4 (3 for "not support").
    static uint32_t GetWidth(std::string_view text);
    // Maximum speed and width of one PCI directory.
    static QvSmlReturn GetPcieMaxLinkSpeedWidth(const std::string& dir, float& speed, uint32_t& width);
    // A PF with VFs, or a device whose "showvmtype" does not say "guest".
    static bool CheckVmType(const IQvDevice& device);
    static bool IsVmHost(const std::string& text);

    std::string m_dmiFile;
};

}  // namespace qvsml
