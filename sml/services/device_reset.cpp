/*
 * Runs warm resets and function-level resets of a GPU by writing to the driver's sysfs files, and
 * works out how many layout nodes a warm reset should leave behind. Reset checks the record, the
 * brand and whether the GPU is in use, then takes the device change lock for the GPU's address.
 * Under that lock it computes the expected node count before it writes the trigger, and then polls
 * the layout directory until that count appears. The expected count is the layout-directory
 * entries less the sGPUs of this GPU, of its interconnect peers and of its board peers. The FLR
 * paths read the driver's status file under the same lock and refuse while it reports a reset or
 * cannot be parsed.
 */
#include "sml/services/device_reset.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "qvsml/pci_address.h"
#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/device_lock.h"
#include "sml/core/host_file.h"
#include "sml/core/host_listing.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_scan.h"
#include "sml/core/wait_times.h"
#include "sml/services/topology.h"

namespace qvsml {

namespace {

constexpr const char* c_sysfsReset = "forcewarmreset";
constexpr const char* c_sysfsFlr = "flr";
constexpr const char* c_sysfsPfFlr = "pfflr";
constexpr const char* c_sysfsVfFlr = "vfflr";
constexpr const char* c_sysfsSriovCurVfs = "sriov_numvfs";
constexpr const char* c_sysfsSgpuCount = "sgpu/available_devcnt";
constexpr const char* c_qvgvmProcessMgr = "/sys/module/qvgvm/parameters/process_mgr";
constexpr const char* c_numaNodeDir = "/sys/devices/system/node";
// Slices per GPU; GetSgpuCount subtracts the free-slice count from it, so a free count above it is
// rejected rather than wrapped.
constexpr unsigned c_sgpuSlices = 16;
// Topology ids in this inclusive range make GetQvlkPeerSgpuCount count every device without asking
// each pair's link level.
constexpr int c_qvlkTopologyFirst = 7;
constexpr int c_qvlkTopologyLast = 11;
constexpr int c_isaWithBoardPeers = 15;

// Entries of a directory, 0 when it cannot be listed.
long CountEntries(const std::string& dir) {
    std::vector<std::string> names;
    return ListDirEntries(dir, names) ? static_cast<long>(names.size()) : 0;
}

// The virtualization driver's name of a GPU in its list of GPUs in use: the
// bus without one leading '0', then the device (0000:03:00.0 -> "300").
std::string ProcessToken(const std::string& bdf) {
    // The bus digits follow the five-character domain prefix "0000:".
    std::string bus = bdf.substr(5, 2);
    // Only one leading zero goes, so bus "00" becomes "0" and 0000:00:1f.0 gives "01f".
    if (bus.front() == '0') bus.erase(0, 1);
    // The two characters after the last colon are the device; the function after the dot is
    // dropped.
    return bus + bdf.substr(bdf.rfind(':') + 1, 2);
}

// An unreadable process_mgr file means "not in use", so the reset goes ahead.
bool PfInUse(const std::string& bdf) {
    std::string text;
    if (ReadHostFile(c_qvgvmProcessMgr, text) != QV_SML_SUCCESS) return false;
    const std::string token = ProcessToken(bdf);
    QvLines lines(text);
    while (const std::string_view* next = lines.Next()) {
        std::string_view line = *next;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        const std::size_t blank = line.find_last_of(" \t");
        if (blank != std::string_view::npos) line.remove_prefix(blank + 1);
        // The match is exact on the last word, so a token "300" does not match a line ending in
        // "3000".
        if (line == token) return true;
    }
    return false;
}

// A device id the registry does not know counts as having no VF in use.
bool VfInUse(unsigned deviceId) {
    const auto device = QvSystemManager::GetInstance()->GetDeviceById(deviceId);
    if (!device) return false;
    for (const auto& [vfBdf, vf] : device->GetVfList()) {
        // An address the driver's list garbles cannot be checked: take it as in use.
        const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(vfBdf);
        // A VF counts as in use as soon as its sysfs directory has a "driver" entry, that is, when
        // any driver is bound to it.
        if (!dir || dir->Exists("driver")) return true;
    }
    return false;
}

// Whether an FLR status file says a reset is running (or cannot tell).
bool FlrPending(const QvAttributes& dir, const char* file) {
    std::string word;
    int value = 0;
    // A read failure or a word that is not a number is treated as pending, so the FLR is refused
    // rather than stacked on a reset that may still be running.
    if (dir.Read(file, ExtractRawValueStr, word) != QV_SML_SUCCESS || !stoi_nt(word, value, 0)) return true;
    return value != 0;
}

}  // namespace

// Only PFs can be busy; for them the PF's own token in the driver list is checked first, then each
// VF.
bool QvDeviceReset::IsBusy(const QvSmlDeviceInfo& info) {
    if (info.virtualizationMode != QV_SML_VIRTUALIZATION_PF) return false;
    return PfInUse(info.bdfId) || VfInUse(info.deviceId);
}

// Example: a free count of 10 gives 16 - 10 = 6 sGPUs; 0 free (or an unreadable count) gives 16.
// No slicing file gives 0 and success.
QvSmlReturn QvDeviceReset::GetSgpuCount(const std::string& bdf, unsigned& count) {
    const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(bdf);
    if (!dir || !dir->Exists(c_sysfsSgpuCount)) {
        count = 0;
        return QV_SML_SUCCESS;
    }
    unsigned free = 0;
    if (dir->Read(c_sysfsSgpuCount, ExtractRawValueStr, free) != QV_SML_SUCCESS) free = 0;
    // More free slices than the GPU has is driver text out of range; taken as
    // it is, it would wrap the count and make a good reset wait and fail.
    if (free > c_sgpuSlices) return QV_SML_SYSFS_ERROR;
    count = c_sgpuSlices - free;
    return QV_SML_SUCCESS;
}

namespace {

// Whether the GPU's board counts its peers' sGPUs (ISA 15), with the board.
bool BoardHasPeers(const std::string& bdf, unsigned deviceId, QvSmlDeviceBoardInfo& board) {
    // A failure anywhere (no PCI directory, driver query, empty or other ISA list) answers false,
    // so no board peers are counted.
    const std::optional<std::string> dir = QvAttributes::PciAddressDir(bdf);
    if (!dir) return false;
    QvSystemManager* registry = QvSystemManager::GetInstance();
    const auto device = registry->MockDevice(*dir);
    std::vector<int> isa;
    // Asks the driver, on die 0 of a device that the registry builds for the PCI directory, for
    // the ISA version and parses the numbers after the colon.
    const QvSmlReturn rc = FetchAndParse(*device, 0, SELVO_SMI_SHOWISAVERSION,
                                         [&](std::string_view text) { return ParseValueAfterColon(text, isa); });
    if (rc != QV_SML_SUCCESS || isa.empty() || isa.front() != c_isaWithBoardPeers) return false;
    return registry->GetDeviceBoardInfo(deviceId, &board) == QV_SML_SUCCESS;
}

// Adds the sGPUs of one GPU to a running count.
QvSmlReturn AddSgpuCount(const std::string& bdf, unsigned& total) {
    unsigned count = 0;
    const QvSmlReturn rc = QvDeviceReset::GetSgpuCount(bdf, count);
    // A failed lookup leaves `count` at 0, so the total only grows on success; the caller stops on
    // the returned code anyway.
    total += count;
    return rc;
}

}  // namespace

QvSmlReturn QvDeviceReset::GetQvlkPeerSgpuCount(unsigned deviceId, unsigned deviceCount, unsigned& count) {
    const QvSystemManager* registry = QvSystemManager::GetInstance();
    const auto topology = registry->GetTopology();
    // Without a topology the id is -1, every pair's level reads as unknown, and the result is 0.
    const int topologyId = topology ? topology->GetTopologyId(deviceId) : -1;
    const bool wholeGroup = topologyId >= c_qvlkTopologyFirst && topologyId <= c_qvlkTopologyLast;
    unsigned total = 0;
    // Devices are walked by index 0 to deviceCount-1; in whole-group mode that includes deviceId
    // itself.
    for (unsigned i = 0; i < deviceCount; ++i) {
        if (!wholeGroup) {
            QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
            if (!topology || topology->GetDeviceTopology(deviceId, i, &level) != QV_SML_SUCCESS)
                level = QV_SML_TOPOLOGY_UNKNOWN;
            if (level != QV_SML_TOPOLOGY_SELVOLINK) continue;
        }
        // The first failing GPU ends the walk and `count` keeps its old value.
        const QvSmlReturn rc = AddSgpuCount(registry->GetBdfIdByDeviceId(i), total);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    count = total;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceReset::GetBoardPeerSgpuCount(const std::string& bdf, unsigned deviceId, unsigned deviceCount,
                                                 unsigned& count) {
    QvSmlDeviceBoardInfo board{};
    if (!BoardHasPeers(bdf, deviceId, board)) {
        count = 0;
        return QV_SML_SUCCESS;
    }
    const QvSystemManager* registry = QvSystemManager::GetInstance();
    unsigned total = 0;
    // The walk is bounded both by the board's own count and by the array size, so a larger driver
    // count cannot read past deviceIds.
    for (unsigned i = 0; i < board.deviceCount && i < QV_SML_MAX_BOARD_DEVICES; ++i) {
        const unsigned peer = board.deviceIds[i];
        if (peer == deviceId) continue;
        unsigned linked = 0;
        QvSmlReturn rc = AddSgpuCount(registry->GetBdfIdByDeviceId(peer), total);
        // Each peer adds its own sGPUs plus those of its interconnect peers; example: a board of
        // GPUs 0 and 1 seen from 0 adds GPU 1's slices and those of GPU 1's linked devices.
        if (rc == QV_SML_SUCCESS) rc = GetQvlkPeerSgpuCount(peer, deviceCount, linked);
        if (rc != QV_SML_SUCCESS) return rc;
        total += linked;
    }
    count = total;
    return QV_SML_SUCCESS;
}

int QvDeviceReset::GetNumaNodeCount() {
    std::vector<std::string> names;
    if (!ListDirEntries(c_numaNodeDir, names)) return 1;
    int count = 0;
    for (const auto& name : names)
        if (name.find("node") != std::string::npos) ++count;
    return count;
}

QvSmlReturn QvDeviceReset::Reset(const QvSmlDeviceInfo& info, const std::string& layoutDir, unsigned force) {
    const std::string bdf = info.bdfId;
    const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(bdf);
    if (!dir) return QV_SML_INVALID_INPUT;
    if (info.virtualizationMode == QV_SML_VIRTUALIZATION_VF) return QV_SML_NOT_SUPPORTED;
    if (info.brand != QV_SML_BRAND_UNKNOWN && info.brand != QV_SML_BRAND_QVR && info.brand != QV_SML_BRAND_QVW)
        return QV_SML_NOT_SUPPORTED;
    // force 1 skips the busy check but is allowed on a PF only; any other value runs the busy
    // check instead.
    if (force == 1) {
        if (info.virtualizationMode != QV_SML_VIRTUALIZATION_PF) return QV_SML_NOT_SUPPORTED;
    } else if (IsBusy(info)) {
        return QV_SML_DEVICE_BUSY;
    }
    // The lock is held until the wait ends, so no other reset, update or force flash of this GPU
    // starts in between.
    const QvDeviceChangeLock lock(bdf);
    if (!lock.Held()) return QV_SML_DEVICE_BUSY;

    const unsigned deviceCount = QvSystemManager::GetInstance()->GetAvailableDeviceCount();
    long expected = 0;
    // The count must be taken before the trigger, since the reset itself removes the nodes being
    // counted.
    QvSmlReturn rc = ExpectedNodeCount(info, layoutDir, deviceCount, expected);
    if (rc != QV_SML_SUCCESS) return rc;
    // The trigger is the write itself; "nop" is the text written to smi/forcewarmreset.
    rc = dir->Below("smi").Write(c_sysfsReset, "nop");
    if (rc != QV_SML_SUCCESS) return rc;
    return WaitForNodes(layoutDir, expected);
}

// The node count after the reset: the nodes there now less the sGPUs the reset
// removes; when that leaves none, one node per NUMA node and one per VF of
// every PF of the virtualization driver.
QvSmlReturn QvDeviceReset::ExpectedNodeCount(const QvSmlDeviceInfo& info, const std::string& layoutDir,
                                             unsigned deviceCount, long& expected) {
    const std::string bdf = info.bdfId;
    unsigned own = 0, linked = 0, board = 0;
    QvSmlReturn rc = GetSgpuCount(bdf, own);
    if (rc == QV_SML_SUCCESS) rc = GetQvlkPeerSgpuCount(info.deviceId, deviceCount, linked);
    if (rc == QV_SML_SUCCESS) rc = GetBoardPeerSgpuCount(bdf, info.deviceId, deviceCount, board);
    if (rc != QV_SML_SUCCESS) return rc;
    const long removed = static_cast<long>(own) + static_cast<long>(linked) + static_cast<long>(board);
    expected = CountEntries(layoutDir) - removed;
    // Example: 20 entries less 16 own and 4 linked sGPUs gives 0; with 2 NUMA nodes, 2 PFs and 4
    // VFs the expectation becomes 2 + 2 * 4 = 10.
    if (expected == 0) {
        int vfs = 0;
        const std::optional<QvAttributes> dir = QvAttributes::OfPciAddress(bdf);
        // An unreadable sriov_numvfs counts as 0 VFs.
        if (!dir || dir->Read(c_sysfsSriovCurVfs, ExtractRawValueStr, vfs) != QV_SML_SUCCESS) vfs = 0;
        const long pfs = static_cast<long>(QvSystemManager::GetInstance()->GetPfDeviceCount());
        expected = static_cast<long>(GetNumaNodeCount()) + pfs * vfs;
    }
    return QV_SML_SUCCESS;
}

// The driver removes the GPU's nodes and brings them back: wait until the
// expected count is there, giving up when the count has stayed unchanged for
// the stall limit. Every change restarts it; there is no overall limit.
QvSmlReturn QvDeviceReset::WaitForNodes(const std::string& layoutDir, long expected) {
    const QvWaitTimes times = WaitTimes();
    // previous starts at 0, so a directory that stays empty from the first poll already runs
    // toward the stall limit.
    long previous = 0;
    std::chrono::milliseconds stall{0};
    for (;;) {
        std::this_thread::sleep_for(times.resetPoll);
        const long count = CountEntries(layoutDir);
        if (count == expected) return QV_SML_SUCCESS;
        // An unchanged count adds one poll period to the stall; any change resets the stall and
        // records the new count.
        if (count == previous) {
            stall += times.resetPoll;
            if (stall >= times.resetStall) return QV_SML_UNEXPECTED_FAILURE;
        } else {
            stall = std::chrono::milliseconds{0};
            previous = count;
        }
    }
}

QvSmlReturn QvDeviceReset::FunctionLevelReset(IQvDevice& device) {
    // A PF uses "pfflr" and any other function "flr", both on die 0's attributes.
    const char* file = device.IsPf() ? c_sysfsPfFlr : c_sysfsFlr;
    const QvAttributes smi = QvAttributes::OfDie(device, 0);
    const QvDeviceChangeLock lock(device.GetBdfId());
    // The status check and the write happen under one lock, so two callers cannot both see "idle"
    // and both trigger.
    if (!lock.Held()) return QV_SML_DEVICE_BUSY;
    if (FlrPending(smi, file)) return QV_SML_FLR_IN_PROGRESS;
    return smi.Write(file, 1);
}

// Only a VF is accepted; the FLR is requested through its PF's "vfflr" file at the VF's index
// there.
QvSmlReturn QvDeviceReset::FunctionLevelResetVfFromPf(IQvDevice& device) {
    if (!device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const auto pf = device.GetPfAncestor();
    if (!pf) return QV_SML_VF_NOT_FOUND;
    const unsigned index = pf->GetVfIndex(device.GetDeviceId());
    const QvAttributes smi = QvAttributes::OfDie(*pf, 0);
    const QvDeviceChangeLock lock(device.GetBdfId());
    if (!lock.Held()) return QV_SML_DEVICE_BUSY;
    std::string text;
    // vfflr holds one line per VF; an unreadable file is reported as FLR in progress.
    if (smi.Read(c_sysfsVfFlr, text) != QV_SML_SUCCESS) return QV_SML_FLR_IN_PROGRESS;
    QvLines lines(text);
    const std::string_view* line = nullptr;
    // Lines are counted from 0: index 2 stops on the third line. Too few lines also reports FLR in
    // progress.
    for (unsigned long i = 0; i <= index; ++i)
        if (!(line = lines.Next())) return QV_SML_FLR_IN_PROGRESS;
    int value = 0;
    // The VF's line must carry the number 0 after its colon; anything else, or text that is not a
    // number, is taken as a running FLR.
    if (!stoi_nt(ExtractValueStrByColon(std::string(*line)), value) || value != 0) return QV_SML_FLR_IN_PROGRESS;
    // Writing the index asks the PF to reset that VF.
    return smi.Write(c_sysfsVfFlr, index);
}

}  // namespace qvsml
