#pragma once
// Constants shared by the whole library: the texts of the result codes, the
// driver's and the system's paths, the few driver attribute names that the core
// and more than one service use, and the texts that say why a device is
// unavailable. A service keeps its own attribute names in its own source.
//
// Paths keep their real host values ("/sys/class/..."); whoever opens, lists or
// resolves them passes them through HostPath() (qvsml/host_root.h). The file
// helpers of sml/core/host_listing.h and line_values.h do that themselves.
//
// Maps of feature enumerations to driver names live with the service that owns
// the enumeration; the device name and brand tables are in sml/core/identity.h.

#include "qvsml/return.h"

#include <string>
#include <unordered_map>

namespace qvsml {

// ---- Result code texts ------------------------------------------------------

inline const std::unordered_map<QvSmlReturn, const char*> c_qvsmlStringMap = {
    {QV_SML_SUCCESS, "Done"},
    {QV_SML_UNEXPECTED_FAILURE, "Any unexpected failure"},
    {QV_SML_NO_DEVICES, "No available devices were discovered"},
    {QV_SML_NOT_SUPPORTED, "Operation not support in target device"},
    {QV_SML_SYSFS_ERROR, "Sysfs error"},
    {QV_SML_SYSFS_WRITE_ERROR, "Sysfs write error"},
    {QV_SML_DEVICE_NOT_AVAILABLE, "Target device is not available"},
    {QV_SML_INVALID_DIE_ID, "Invalid die id"},
    {QV_SML_PERMISSION_DENIED, "Permission denied"},
    {QV_SML_INVALID_INPUT, "Invalid input value"},
    {QV_SML_INPUT_TOO_SMALL, "An input argument is not large enough"},
    {QV_SML_RESERVED3, "Reserved3"},
    {QV_SML_IOCTL_FAILED, "Ioctl failed"},
    {QV_SML_MMAP_FAILED, "Mmap failure, please get detailed error from errno"},
    {QV_SML_UNMAP_FAILED, "Unmmap failure, please get detailed error from errno"},
    {QV_SML_INVALID_MMAP_INPUT, "Invalid input for mmap"},
    {QV_SML_RESERVED1, "Reserved1"},
    {QV_SML_RESERVED2, "Reserved2"},
    {QV_SML_VF_NOT_FOUND, "Target Vf not found"},
    {QV_SML_INVALID_FREQUENCY, "Specified frequency is not valid"},
    {QV_SML_FLR_IN_PROGRESS, "FLR is processing"},
    {QV_SML_OPEN_DEVICE_FAILED, "Open device file failed"},
    {QV_SML_CLOSE_DEVICE_FAILED, "Close device file failed"},
    {QV_SML_DEVICE_BUSY, "Device is busy"},
    {QV_SML_MMIO_SPACE_INSUFFICIENT, "Mmio address space is not enough for vf-vbios"},
    {QV_SML_PCI_BRIDGE_FAILED, "Get pci bridge failed"},
    {QV_SML_LOAD_LIBRARY_FAILED, "Load dynamic library failed"},
};

inline constexpr const char* c_unknownErrorStr = "Unknown error";

// The text of a result code, "Unknown error" for any value that is not a code.
// Takes an int: a C caller may pass any number, and converting a number outside
// the enumeration's range to QvSmlReturn is undefined in C++.
const char* QvSmlReturnText(int code);

// ---- System and driver paths -----------------------------------------------

// Class directory of the driver's control device; "layout/nodes/" below it
// holds the layout nodes. The second is the compatibility location.
inline const std::string c_qvcdPath = "/sys/class/selvo/qvcd/";
inline const std::string c_compatibleQvcdPath = "/sys/class/qvcd/qvcd/";
// The driver's manager directory, and its compatibility location.
inline const std::string c_systemManagerPath = "/sys/devices/virtual/qvcd/qvcd/manager";
inline const std::string c_compatibleSystemManagerPath = "/sys/devices/virtual/selvo/qvcd/manager";
// Debugfs register access: the selector of GPU and die, and the register file.
inline const std::string c_selectGpuIdFile = "/sys/kernel/debug/qvcd/select_gpu_id";
inline const std::string c_regDumpFile = "/sys/kernel/debug/qvcd/reg_dump";
// DRM card and render links named by PCI address.
inline const std::string c_renderCardInfoPath = "/dev/dri/by-path";
// Where a power-play table file is placed before the driver loads it.
inline const std::string c_pptablePath = "/lib/firmware/pptable.bin";
// The PCI device directory, without a trailing slash; a device's directory is
// this path, "/" and its PCI address.
inline const std::string g_qvDeviceSearchPath = "/sys/bus/pci/devices";

// Register-file location: ROOT_PATH_REG_DUMP names the directory (see GetEnv).
inline const std::string c_regDumpRootEnv = "ROOT_PATH_REG_DUMP";
inline const std::string c_regDumpDefaultRoot = "/sys/kernel/debug/qvcd";
inline const std::string c_regDumpSuffix = "/reg_dump";

// ---- PCI attribute files of a device directory -----------------------------

inline const std::string c_vendorFileName = "vendor";
inline const std::string c_deviceFileName = "device";
inline const std::string c_subsystemDeviceFile = "subsystem_device";
inline const std::string c_subsystemVendorFile = "subsystem_vendor";
// Driver attribute of a physical function that lists its virtual functions.
inline const std::string c_gpuvfFile = "gpuvf";

// ---- Why a device or die is unavailable (reason codes 100 to 103) ----------

inline const std::string c_deviceUnactiveDriverNotFound = "Selvo Kernel Driver Not Found";
inline const std::string c_deviceUnactiveLayoutNodeNotFound = "Layout Node Not Found";
inline const std::string c_deviceUnactiveSysfsFileNotAccess = "Selvo Sysfs File Unaccessible";
inline const std::string c_deviceUnactiveGpuInMiniDriver = "Driver And Vbios Compatibility Check Failed";

// The driver's mark of a reading that the device does not support; looked for
// as a case-sensitive substring of a text that failed to parse.
inline const std::string c_notSupportStr = "not support";

// ---- Driver attribute names shared by the core and the services --------------
// Files of a die's interface directory ("smi/" for die 0, "smi1/" for die 1).
// A name only one service reads lives in that service's source.

inline const std::string c_sysfsPciPowerState = "pcipowerstate";
inline const std::string c_sysfsSelvoLinkInfoTopology = "showtopology";
inline const std::string c_sysfsVendorId = "showvendorid";
inline const std::string c_sysfsCardName = "showcardname";

}  // namespace qvsml
