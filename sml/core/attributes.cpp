/*
 * Builds attribute directories as host-rooted paths ending in '/', so every read, write or
 * existence check only appends a relative name. Directories from host paths go through the public
 * constructor, which applies the host root once; Below extends an already rooted path through the
 * private Joined constructor so the root is not applied twice. PCI directories are built only from
 * texts that pass IsPciAddress.
 */
#include "sml/core/attributes.h"

#include <unistd.h>

#include "qvsml/host_root.h"
#include "sml/core/constants.h"
#include "qvsml/pci_address.h"

namespace qvsml {

// Joined before the host root is applied, so that "" stands for the host's "/".
QvAttributes::QvAttributes(std::string_view hostDir)
    : m_dir(HostPath(!hostDir.empty() && hostDir.back() == '/' ? std::string(hostDir) : std::string(hostDir) + '/')) {}

QvAttributes QvAttributes::OfDevice(const IQvDevice& device) { return QvAttributes(device.GetDeviceDir()); }

QvAttributes QvAttributes::OfDie(const IQvDevice& device, unsigned die) {
    return QvAttributes(device.GetSmiPath(die));
}

std::optional<std::string> QvAttributes::PciAddressDir(std::string_view bdf) {
    if (!IsPciAddress(bdf)) return std::nullopt;
    std::string dir;
    dir.reserve(g_qvDeviceSearchPath.size() + 1 + bdf.size());
    dir += g_qvDeviceSearchPath;
    dir += '/';
    dir += bdf;
    return dir;
}

std::optional<QvAttributes> QvAttributes::OfPciAddress(std::string_view bdf) {
    const std::optional<std::string> dir = PciAddressDir(bdf);
    if (!dir) return std::nullopt;
    return QvAttributes(*dir);
}

QvAttributes QvAttributes::Below(std::string_view name) const {
    std::string dir = Path(name);
    // The slash is added only when missing: "smi" becomes "<dir>smi/", while "smi/" is kept as
    // given.
    if (dir.back() != '/') dir += '/';
    return QvAttributes(Joined{}, std::move(dir));
}

std::string QvAttributes::Path(std::string_view name) const {
    std::string path;
    path.reserve(m_dir.size() + name.size());
    path += m_dir;
    path += name;
    return path;
}

bool QvAttributes::Exists(std::string_view name) const { return access(Path(name).c_str(), F_OK) == 0; }

QvSmlReturn QvAttributes::Read(std::string_view name, std::string& text) const {
    return ReadWholeFile(Path(name), text) == QvReadFailure::None ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

}  // namespace qvsml
